/*
  xml - the event-driven XML reader of the character-set description files.

  It reads a document held in memory and reports every element and
  attribute to enter, value and leave callbacks, keeping the path of open
  names as one slash-separated string.  It builds no tree, decodes no
  entities and allocates nothing; comments, CDATA sections, processing
  instructions and declarations are recognised and mostly skipped.  Every
  read is bounded by the document's end, so a truncated file ends in a
  clean error.
*/
#include <cstring>
#include <string_view>

#include "runtime/nvsys.h"

namespace {

constexpr uint8_t NAME_START = 1;
constexpr uint8_t NAME_PART = 2;
constexpr uint8_t SPACE = 8;

constexpr auto build_ctype() {
  struct table {
    uint8_t c[256];
  } t{};
  for (int i = 0x80; i < 256; i++) t.c[i] = NAME_START | NAME_PART;
  for (int i = 'A'; i <= 'Z'; i++) t.c[i] = NAME_START | NAME_PART;
  for (int i = 'a'; i <= 'z'; i++) t.c[i] = NAME_START | NAME_PART;
  t.c[static_cast<int>(':')] = t.c[static_cast<int>('_')] = NAME_START | NAME_PART;
  for (int i = '0'; i <= '9'; i++) t.c[i] = NAME_PART;
  t.c[static_cast<int>('-')] = t.c[static_cast<int>('.')] = NAME_PART;
  for (char s : {'\t', '\n', '\r', ' '}) t.c[static_cast<uint8_t>(s)] = SPACE;
  return t;
}
constexpr auto nv_xml_ctype = build_ctype();

bool has_class(char c, uint8_t cls) {
  return nv_xml_ctype.c[static_cast<uint8_t>(c)] & cls;
}

/* Tokens: the six single characters are their own codes. */
enum lex : int {
  LEX_EXCLAM = '!',
  LEX_SLASH = '/',
  LEX_LT = '<',
  LEX_EQ = '=',
  LEX_GT = '>',
  LEX_QUESTION = '?',
  LEX_COMMENT = 'C',
  LEX_CDATA = 'D',
  LEX_EOI = 'E',
  LEX_IDENT = 'I',
  LEX_STRING = 'S',
  LEX_TEXT = 'T',
  LEX_UNKNOWN = 'U',
};

const char *lex2str(int token) {
  switch (token) {
    case LEX_EXCLAM: return "'!'";
    case LEX_SLASH: return "'/'";
    case LEX_LT: return "'<'";
    case LEX_EQ: return "'='";
    case LEX_GT: return "'>'";
    case LEX_QUESTION: return "'?'";
    case LEX_COMMENT: return "COMMENT";
    case LEX_CDATA: return "CDATA";
    case LEX_EOI: return "END-OF-INPUT";
    case LEX_IDENT: return "IDENT";
    case LEX_STRING: return "STRING";
    case LEX_TEXT: return "TEXT";
    default: return "unknown token";
  }
}

struct token {
  int kind;
  const char *begin;
  const char *end;
  size_t length() const { return static_cast<size_t>(end - begin); }
};

bool starts_with(const char *at, const char *end, std::string_view prefix) {
  return static_cast<size_t>(end - at) >= prefix.size() &&
         std::memcmp(at, prefix.data(), prefix.size()) == 0;
}

/* Position just past the first occurrence of closing, or end. */
const char *past(const char *from, const char *end, std::string_view closing) {
  std::string_view rest(from, static_cast<size_t>(end - from));
  size_t at = rest.find(closing);
  return at == std::string_view::npos ? end : from + at + closing.size();
}

void trim(const char **begin, const char **end) {
  while (*begin < *end && has_class(**begin, SPACE)) ++*begin;
  while (*end > *begin && has_class((*end)[-1], SPACE)) --*end;
}

token nv_xml_scan(nv_xml_parser *p) {
  const char *&cur = p->input_current;
  const char *end = p->input_end;
  while (cur < end && has_class(*cur, SPACE)) cur++;
  token t{LEX_EOI, cur, cur};
  if (cur >= end) return t;

  if (starts_with(cur, end, "<!--")) {
    cur = past(cur + 4, end, "-->");
    t.kind = LEX_COMMENT;
  } else if (starts_with(cur, end, "<![CDATA[")) {
    cur = past(cur + 9, end, "]]>");
    t.kind = LEX_CDATA;
  } else if (*cur && std::strchr("!/<=>?", *cur)) {
    t.kind = *cur++;
  } else if (*cur == '"' || *cur == '\'') {
    const char quote = *cur++;
    t.begin = cur;
    while (cur < end && *cur != quote) cur++;
    t.end = cur;
    if (cur < end) cur++;
    t.kind = LEX_STRING;
    if (!(p->flags & NV_XML_FLAG_SKIP_TEXT_NORMALIZATION)) trim(&t.begin, &t.end);
    return t;
  } else if (has_class(*cur, NAME_START)) {
    cur++;
    while (cur < end && has_class(*cur, NAME_PART)) cur++;
    t.kind = LEX_IDENT;
    t.end = cur;
    return t;
  } else {
    cur++;
    t.kind = LEX_UNKNOWN;
  }
  t.end = cur;
  return t;
}

int call(nv_xml_callback callback, nv_xml_parser *p, const char *text, size_t length) {
  return callback ? callback(p, text, length) : 0;
}

size_t path_length(const nv_xml_parser *p) {
  return static_cast<size_t>(p->path_end - p->path);
}

int nv_xml_enter(nv_xml_parser *p, const char *name, size_t length) {
  size_t used = path_length(p);
  size_t separator = used ? 1 : 0;
  if (used + separator + length + 1 > sizeof p->path) {
    strmake(p->error_text, "To deep XML", sizeof p->error_text - 1);
    return 1;
  }
  if (separator) *p->path_end++ = '/';
  std::memcpy(p->path_end, name, length);
  p->path_end += length;
  *p->path_end = '\0';
  if (p->flags & NV_XML_FLAG_RELATIVE_NAMES)
    return call(p->enter_callback, p, name, length);
  return call(p->enter_callback, p, p->path, path_length(p));
}

/* Copies at most 31 bytes of a name for a message. */
void message_name(char (&to)[32], const char *name, size_t length) {
  if (length > 31) length = 31;
  std::memcpy(to, name, length);
  to[length] = '\0';
}

/* A null name closes the innermost element whatever its name; a given
   name must be the innermost one, byte for byte. */
int nv_xml_leave(nv_xml_parser *p, const char *name, size_t length) {
  char *innermost = p->path_end;
  while (innermost > p->path && innermost[-1] != '/') innermost--;
  size_t innermost_length = static_cast<size_t>(p->path_end - innermost);

  if (name && (length != innermost_length || std::memcmp(name, innermost, length) != 0)) {
    char given[32], wanted[32];
    message_name(given, name, length);
    if (path_length(p)) {
      message_name(wanted, innermost, innermost_length);
      nv_snprintf(p->error_text, sizeof p->error_text, "'</%s>' unexpected ('</%s>' wanted)",
                  given, wanted);
    } else {
      nv_snprintf(p->error_text, sizeof p->error_text,
                  "'</%s>' unexpected (END-OF-INPUT wanted)", given);
    }
    return 1;
  }

  int result;
  if (p->flags & NV_XML_FLAG_RELATIVE_NAMES)
    result = call(p->leave_callback, p, name, name ? length : 0);
  else
    result = call(p->leave_callback, p, p->path, path_length(p));
  /* Drop the component and the separator in front of it. */
  p->path_end = innermost > p->path ? innermost - 1 : p->path;
  *p->path_end = '\0';
  return result;
}

int syntax_error(nv_xml_parser *p, const token &t, const char *wanted) {
  nv_snprintf(p->error_text, sizeof p->error_text, "%s unexpected (%s wanted)",
              lex2str(t.kind), wanted);
  return 1;
}

/* One markup construct, from just after its "<". */
int parse_tag(nv_xml_parser *p) {
  token t = nv_xml_scan(p);
  if (t.kind == LEX_SLASH) {
    t = nv_xml_scan(p);
    if (t.kind != LEX_IDENT) return syntax_error(p, t, "ident");
    if (nv_xml_leave(p, t.begin, t.length())) return 1;
    t = nv_xml_scan(p);
  } else {
    int opener = 0;
    if (t.kind == LEX_EXCLAM || t.kind == LEX_QUESTION) {
      opener = t.kind;
      t = nv_xml_scan(p);
    }
    if (t.kind != LEX_IDENT) return syntax_error(p, t, "ident or '/'");
    p->node_type = NV_XML_NODE_TAG;
    if (nv_xml_enter(p, t.begin, t.length())) return 1;

    for (;;) {
      t = nv_xml_scan(p);
      if (!(t.kind == LEX_IDENT || (opener == LEX_EXCLAM && t.kind == LEX_STRING))) break;
      const token name = t;
      t = nv_xml_scan(p);
      if (t.kind == LEX_EQ) {
        t = nv_xml_scan(p);
        if (t.kind != LEX_IDENT && t.kind != LEX_STRING)
          return syntax_error(p, t, "ident or string");
        p->node_type = NV_XML_NODE_ATTR;
        if (nv_xml_enter(p, name.begin, name.length())) return 1;
        if (call(p->value_callback, p, t.begin, t.length())) return 1;
        if (nv_xml_leave(p, name.begin, name.length())) return 1;
      } else if (t.kind == LEX_IDENT) {
        /* A bare name: reported without a value; the name after it is
           taken as part of the same pair and not reported. */
        p->node_type = NV_XML_NODE_ATTR;
        if (nv_xml_enter(p, name.begin, name.length())) return 1;
        if (nv_xml_leave(p, name.begin, name.length())) return 1;
      } else if (t.kind == LEX_STRING && opener == LEX_EXCLAM) {
        /* Declaration strings carry nothing the readers want. */
      } else {
        break;
      }
    }

    /* A construct is left once: after a "/" has closed it, the end of a
       "<?...?>" or "<!...>" must not close the element around it too. */
    bool left = false;
    if (t.kind == LEX_SLASH) {
      if (nv_xml_leave(p, nullptr, 0)) return 1;
      left = true;
      t = nv_xml_scan(p);
    }
    if (opener == LEX_QUESTION) {
      if (t.kind != LEX_QUESTION) return syntax_error(p, t, "'?'");
      if (!left && nv_xml_leave(p, nullptr, 0)) return 1;
      t = nv_xml_scan(p);
    }
    if (opener == LEX_EXCLAM) {
      if (!left && nv_xml_leave(p, nullptr, 0)) return 1;
    }
  }
  if (t.kind != LEX_GT) return syntax_error(p, t, "'>'");
  return 0;
}

}  // namespace

void nv_xml_parser_create(nv_xml_parser *parser) { std::memset(parser, 0, sizeof *parser); }

void nv_xml_parser_free(nv_xml_parser *) {}

void nv_xml_set_enter_handler(nv_xml_parser *parser, nv_xml_callback callback) {
  parser->enter_callback = callback;
}

void nv_xml_set_value_handler(nv_xml_parser *parser, nv_xml_callback callback) {
  parser->value_callback = callback;
}

void nv_xml_set_leave_handler(nv_xml_parser *parser, nv_xml_callback callback) {
  parser->leave_callback = callback;
}

void nv_xml_set_user_data(nv_xml_parser *parser, void *user_data) {
  parser->user_data = user_data;
}

int nv_xml_parse(nv_xml_parser *p, const char *document, size_t length) {
  p->path[0] = '\0';
  p->path_end = p->path;
  p->input_begin = p->input_current = document;
  p->input_end = document + length;

  while (p->input_current < p->input_end) {
    if (*p->input_current != '<') {
      const char *begin = p->input_current;
      const void *lt = std::memchr(begin, '<', static_cast<size_t>(p->input_end - begin));
      const char *end = lt ? static_cast<const char *>(lt) : p->input_end;
      p->input_current = end;
      if (!(p->flags & NV_XML_FLAG_SKIP_TEXT_NORMALIZATION)) trim(&begin, &end);
      if (begin < end) call(p->value_callback, p, begin, static_cast<size_t>(end - begin));
      continue;
    }
    const char *markup = p->input_current;
    token t = nv_xml_scan(p);
    if (t.kind == LEX_COMMENT) continue;
    if (t.kind == LEX_CDATA) {
      /* An unclosed section runs to the end and has no closing sequence
         to drop. */
      const char *begin = markup + 9;
      const char *end = p->input_current;
      if (end - begin >= 3 && std::memcmp(end - 3, "]]>", 3) == 0) end -= 3;
      call(p->value_callback, p, begin, static_cast<size_t>(end - begin));
      continue;
    }
    if (parse_tag(p)) return 1;
  }

  if (path_length(p)) {
    strmake(p->error_text, "unexpected END-OF-INPUT", sizeof p->error_text - 1);
    return 1;
  }
  return 0;
}

const char *nv_xml_error_string(const nv_xml_parser *parser) { return parser->error_text; }

size_t nv_xml_error_pos(const nv_xml_parser *parser) {
  const char *line_start = parser->input_begin;
  for (const char *s = parser->input_begin; s < parser->input_current; s++)
    if (*s == '\n') line_start = s + 1;
  return static_cast<size_t>(parser->input_current - line_start);
}

size_t nv_xml_error_lineno(const nv_xml_parser *parser) {
  size_t lines = 0;
  for (const char *s = parser->input_begin; s < parser->input_current; s++)
    if (*s == '\n') lines++;
  return lines;
}
