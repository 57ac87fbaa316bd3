// The XML reader: elements, attributes and text, syntax errors that name
// their token, paths of up to 127 bytes, the error position as line and
// column, callback failures, unclosed CDATA and truncated documents.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/nvsys.h"
#include "tests/common/test_util.h"

namespace {

/* Events as text: "+name" entering an element, "@name" entering an
   attribute, "=text" a value, "-name" leaving ("-" alone for a null name). */
struct recorder {
  // Every callback's event, in call order, with its prefix; parse copies them out into its result.
  std::vector<std::string> events;
  std::string stop_at;  // a callback seeing this text fails
};

// parse stores the recorder as the parser's user data, so each callback finds it here.
recorder &of(nv_xml_parser *p) { return *static_cast<recorder *>(p->user_data); }

// A null text records the prefix alone. Returning 1 makes the callback report failure, which
// happens only when stop_at is set and equals this exact event.
int record(nv_xml_parser *p, const char *prefix, const char *text, size_t length) {
  std::string event = prefix + (text ? std::string(text, length) : std::string());
  of(p).events.push_back(event);
  return !of(p).stop_at.empty() && event == of(p).stop_at;
}
int on_enter(nv_xml_parser *p, const char *text, size_t length) {
  // One enter callback serves elements and attributes; node_type at call time tells them apart.
  return record(p, p->node_type == NV_XML_NODE_ATTR ? "@" : "+", text, length);
}
int on_value(nv_xml_parser *p, const char *text, size_t length) {
  return record(p, "=", text, length);
}
int on_leave(nv_xml_parser *p, const char *text, size_t length) {
  return record(p, "-", text, length);
}

// rc is nv_xml_parse's result, 0 on success and 1 on failure in these tests; line and column are
// the parser's error position.
struct parse_result {
  int rc;
  std::vector<std::string> events;
  std::string error;
  size_t line, column;
};

/* Parses from a heap buffer of exactly the document's size, so that the
   sanitizer build catches any read past its end. */
parse_result parse(const std::string &doc, int flags = 0, const std::string &stop_at = {}) {
  nvtest::ExactBuffer buffer(doc);
  recorder r{{}, stop_at};
  nv_xml_parser p;
  nv_xml_parser_create(&p);
  // Flags are set on the parser itself before the parse starts.
  p.flags = flags;
  nv_xml_set_user_data(&p, &r);
  nv_xml_set_enter_handler(&p, on_enter);
  nv_xml_set_value_handler(&p, on_value);
  nv_xml_set_leave_handler(&p, on_leave);
  int rc = nv_xml_parse(&p, buffer.chars(), buffer.size());
  // Error text and position are read while the parser still exists, before nv_xml_parser_free.
  parse_result result{rc, r.events, nv_xml_error_string(&p), nv_xml_error_lineno(&p),
                      nv_xml_error_pos(&p)};
  nv_xml_parser_free(&p);
  return result;
}

using events = std::vector<std::string>;

// By default names are full paths joined with "/", and leaving an attribute reports its path too.
// Text is trimmed and white-space-only text dropped unless normalization is skipped. A processing
// instruction or declaration is reported like an element, with bare names as attributes without a
// value, while quoted strings there are skipped. In "<a b c/>" the bare b is an attribute and c is
// not reported; a lone bare name is not reported at all.
TEST(XmlReader, ReportsElementsAttributesAndText) {
  const struct {
    const char *name;
    std::string doc;
    int flags;
    events expected;
  } cases[] = {
      {"nested paths", "<a><b c=\"1\">x</b></a>", 0,
       {"+a", "+a/b", "@a/b/c", "=1", "-a/b/c", "=x", "-a/b", "-a"}},
      {"relative names", "<a><b c='1'>x</b></a>", NV_XML_FLAG_RELATIVE_NAMES,
       {"+a", "+b", "@c", "=1", "-c", "=x", "-b", "-a"}},
      {"unquoted value", "<a n=v/>", 0, {"+a", "@a/n", "=v", "-a/n", "-a"}},
      {"white space trimmed", "<a> t <b k=' v '/>\n </a>", 0,
       {"+a", "=t", "+a/b", "@a/b/k", "=v", "-a/b/k", "-a/b", "-a"}},
      {"white space kept", "<a> t <b k=' v '/>\n </a>", NV_XML_FLAG_SKIP_TEXT_NORMALIZATION,
       {"+a", "= t ", "+a/b", "@a/b/k", "= v ", "-a/b/k", "-a/b", "=\n ", "-a"}},
      {"comments skipped", "<!-- <x> --><a><!--<b>-->t</a>", 0, {"+a", "=t", "-a"}},
      {"cdata is text", "<a><![CDATA[<x> & ]]]></a>", 0, {"+a", "=<x> & ]", "-a"}},
      {"self-closing, relative", "<a/>", NV_XML_FLAG_RELATIVE_NAMES, {"+a", "-"}},
      {"processing instruction", "<?xml version=\"1.0\"?>\n<a/>", 0,
       {"+xml", "@xml/version", "=1.0", "-xml/version", "-xml", "+a", "-a"}},
      {"declaration strings skipped", "<!DOCTYPE cs SYSTEM \"cs.dtd\"><a/>", 0,
       {"+DOCTYPE", "@DOCTYPE/cs", "-DOCTYPE/cs", "-DOCTYPE", "+a", "-a"}},
      {"second bare name swallowed", "<a b c/>", 0, {"+a", "@a/b", "-a/b", "-a"}},
      {"lone bare name unreported", "<a b>x</a>", 0, {"+a", "=x", "-a"}},
      {"names with 8-bit bytes", "<\xe9t\xe9 x-1.y=\"\"/>", 0,
       {"+\xe9t\xe9", "@\xe9t\xe9/x-1.y", "=", "-\xe9t\xe9/x-1.y", "-\xe9t\xe9"}},
      {"empty document", "", 0, {}},
      /* A "/" inside a declaration or processing instruction closes it,
         and only it. */
      {"self-closed declaration", "<!a/>", 0, {"+a", "-a"}},
      {"self-closed declaration inside an element", "<r><!a/></r>", 0,
       {"+r", "+r/a", "-r/a", "-r"}},
      {"slash in a processing instruction", "<r><?pi /?></r>", 0,
       {"+r", "+r/pi", "-r/pi", "-r"}},
      {"slash in a processing instruction, relative", "<r><?pi /?></r>",
       NV_XML_FLAG_RELATIVE_NAMES, {"+r", "+pi", "-", "-r"}},
  };
  // In the CDATA case the first of the three closing brackets is text; a self-closed element under
  // relative names leaves with a null name; names may hold 8-bit bytes, "-", "." and digits.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    parse_result r = parse(c.doc, c.flags);
    EXPECT_EQ(r.rc, 0) << r.error;
    EXPECT_EQ(r.events, c.expected);
  }
}

// Messages quote the token found and what was wanted. A mismatched close quotes both tags, each
// name cut to 31 bytes: the 41 y's and the 40 x's both appear as 31. Input ending inside an open
// element gives "unexpected END-OF-INPUT" with no wanted part.
TEST(XmlReader, SyntaxErrorsNameTheOffendingToken) {
  const struct {
    std::string doc;
    std::string error;
  } cases[] = {
      {"</>", "'>' unexpected (ident wanted)"},
      {"<>", "'>' unexpected (ident or '/' wanted)"},
      {"<!>", "'>' unexpected (ident or '/' wanted)"},
      {"<a b=>", "'>' unexpected (ident or string wanted)"},
      {"<?x>", "'>' unexpected ('?' wanted)"},
      {"<a b='1' =>", "'=' unexpected ('>' wanted)"},
      {"<a &>", "unknown token unexpected ('>' wanted)"},
      {"<a <!-- c -->>", "COMMENT unexpected ('>' wanted)"},
      {"<a <![CDATA[x]]>>", "CDATA unexpected ('>' wanted)"},
      {"<a \"s\">", "STRING unexpected ('>' wanted)"},
      {"<a/ b>", "IDENT unexpected ('>' wanted)"},
      {"<a", "END-OF-INPUT unexpected ('>' wanted)"},
      {"<a b='x", "END-OF-INPUT unexpected ('>' wanted)"},
      {"<", "END-OF-INPUT unexpected (ident or '/' wanted)"},
      {"<ab></b>", "'</b>' unexpected ('</ab>' wanted)"},
      {"<a></bc>", "'</bc>' unexpected ('</a>' wanted)"},
      {"<ab></cd>", "'</cd>' unexpected ('</ab>' wanted)"},
      {"<name>latin1</nome>", "'</nome>' unexpected ('</name>' wanted)"},
      {"<a><bc></bC></a>", "'</bC>' unexpected ('</bc>' wanted)"},
      {"</a>", "'</a>' unexpected (END-OF-INPUT wanted)"},
      {"<a><b></b>", "unexpected END-OF-INPUT"},
      {"<a>text", "unexpected END-OF-INPUT"},
      {"<a><!-- open", "unexpected END-OF-INPUT"},
      {std::string("<") + std::string(40, 'x') + "></" + std::string(41, 'y') + ">",
       "'</" + std::string(31, 'y') + ">' unexpected ('</" + std::string(31, 'x') +
           ">' wanted)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.doc);
    parse_result r = parse(c.doc);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.error, c.error);
  }
}

// The path buffer holds 128 bytes with its NUL, so a 127-byte name fits alone.
TEST(XmlReader, PathsUpTo127BytesFit) {
  const std::string name127(127, 'n');
  parse_result r = parse("<" + name127 + "/>");
  EXPECT_EQ(r.rc, 0) << r.error;
  EXPECT_EQ(r.events, events({"+" + name127, "-" + name127}));

  const std::string name125(125, 'n');
  r = parse("<" + name125 + "><b/></" + name125 + ">");  // 125 + "/b" + NUL = 128
  EXPECT_EQ(r.rc, 0) << r.error;
  // One byte more, 125 + "/bc" + NUL is 129, so the parse fails before the child's enter event,
  // which is why only the outer element was reported.
  r = parse("<" + name125 + "><bc/></" + name125 + ">");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.error, "To deep XML");
  EXPECT_EQ(r.events, events({"+" + name125}));

  // A 128-byte name is already too long on its own.
  r = parse("<" + std::string(128, 'n') + "/>");
  EXPECT_EQ(r.error, "To deep XML");
}

TEST(XmlReader, ErrorPositionIsLineAndColumnOfTheReadingPoint) {
  const struct {
    std::string doc;
    size_t line, column;
  } cases[] = {
      {"<a></bc>", 0, 7},          // just after the closing name
      {"<a>\n  <b></cc>", 1, 9},
      {"<a>\n\n<b =>", 2, 4},      // after the "=" where a name was wanted
      {"<a>\n", 1, 0},             // end of input
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.doc);
    parse_result r = parse(c.doc);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.column, c.column);
  }
}

// A failure from an element enter, an attribute value or a leave ends the parse with 1 and no
// further events; a failure from text content is ignored and the parse runs to the end with 0.
TEST(XmlReader, CallbackFailuresStopTheParseExceptForText) {
  const struct {
    const char *stop_at;
    int rc;
    events expected;
  } cases[] = {
      {"+a/b", 1, {"+a", "+a/b"}},
      {"=1", 1, {"+a", "+a/b", "@a/b/c", "=1"}},  // attribute value
      {"-a/b", 1, {"+a", "+a/b", "@a/b/c", "=1", "-a/b/c", "=t", "-a/b"}},
      {"=t", 0, {"+a", "+a/b", "@a/b/c", "=1", "-a/b/c", "=t", "-a/b", "-a"}},  // text
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stop_at);
    parse_result r = parse("<a><b c='1'>t</b></a>", 0, c.stop_at);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.events, c.expected);
  }
}

/* An unclosed CDATA section runs to the end; only a closing sequence that is
   there is dropped from its text. */
TEST(XmlReader, UnclosedCdataKeepsItsWholeText) {
  // At the top level a missing close still gives rc 0 and one text event, empty for "<![CDATA[".
  // "]]" without ">" is no closing sequence, so it stays in the text. Inside an element the text
  // is still reported, but the unclosed element makes rc 1.
  const struct {
    std::string doc;
    int rc;
    events expected;
  } cases[] = {
      {"<![CDATA[", 0, {"="}},
      {"<![CDATA[x", 0, {"=x"}},
      {"<![CDATA[xy]]", 0, {"=xy]]"}},
      {"<a><![CDATA[xyz", 1, {"+a", "=xyz"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.doc);
    parse_result r = parse(c.doc);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.events, c.expected);
  }
}

/* Every prefix of a document that uses each construct parses without
   reading past its end, and fails cleanly unless it is complete. */
TEST(XmlReader, TruncatedDocumentsFailCleanly) {
  // The document holds a processing instruction, a declaration, a comment, a bare attribute, CDATA
  // and a self-closing element, so the cuts below fall inside each of them.
  const std::string doc =
      "<?xml version='1.0' encoding=\"utf-8\"?>\n"
      "<!DOCTYPE charsets SYSTEM \"charsets.dtd\">\n"
      "<charsets max-id=\"99\">\n"
      "  <!-- a comment -->\n"
      "  <charset name=\"latin1\" primary>\n"
      "    <family>Western</family><![CDATA[raw]]>\n"
      "    <alias/>\n"
      "  </charset>\n"
      "</charsets>\n";
  // The full document must parse first; otherwise the failures of its prefixes would say nothing.
  ASSERT_EQ(parse(doc).rc, 0) << parse(doc).error;
  // n runs through every proper prefix, from empty up to one byte short of the whole.
  for (size_t n = 0; n < doc.size(); n++) {
    SCOPED_TRACE(n);
    parse_result r = parse(doc.substr(0, n));
    // The empty prefix, n of 0, is one such case.
    if (r.rc == 0) continue;  // complete constructs followed by white space or nothing
    EXPECT_EQ(r.rc, 1);
    EXPECT_FALSE(r.error.empty());
    // The error column is counted within the prefix, so it can never exceed its length n.
    EXPECT_LE(r.column, n);
  }
}

}  // namespace
