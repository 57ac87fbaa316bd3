// Attribute strings: the reader over the cases of its grammar (an overlong
// key ignored safely), and the writer: braces, defaults and the driver,
// values that keep their outer spaces, the capacity rules, every key round-
// tripped, and values that need escaping.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "dsconfig/dsconfig.h"
#include "runtime/nvsys.h"
#include "tests/dsconfig/keys.h"
#include "tests/dsconfig/wide.h"

using namespace nvtest;

namespace {


// One reader case: text is parsed with delim, result is the expected return of ds_from_kvpair, and
// fields lists key and expected field_text pairs; keys left out of fields are not checked.
struct ReadCase {
  std::u16string text;
  SQLWCHAR delim;
  int result;
  std::vector<std::pair<const char *, std::u16string>> fields;
};

TEST(AttributeStringReader, Cases) {
  // OPTION=3 coming after BATCH_INSERT_SIZE resets it to 0 and sets FOUND_ROWS but not
  // BIG_PACKETS, while a later BATCH_INSERT_SIZE wins; a pair with no '=' or an unknown key is
  // skipped but makes the result 1 when it ends the text; an unclosed brace is kept as literal
  // text; delim 0 makes the rest of the text one value; a repeated key keeps the last value.
  const ReadCase cases[] = {
      {u"DSN=test;SERVER= db1 ;PORT=6000", ';', 0,
       {{"DSN", u"test"}, {"SERVER", u"db1"}, {"PORT", u"6000"}}},
      {u"  server = x ; uid=me", ';', 0, {{"SERVER", u"x"}, {"UID", u"me"}}},
      {u"PWD={a;b c};DATABASE=d", ';', 0, {{"PWD", u"a;b c"}, {"DATABASE", u"d"}}},
      {u"PWD={ x }", ';', 0, {{"PWD", u" x "}}},
      {u"SERVER={ a }", ';', 0, {{"SERVER", u" a "}}},
      {u"DESCRIPTION=", ';', 0, {{"DESCRIPTION", u"<null>"}}},
      {u"DESCRIPTION={}", ';', 0, {{"DESCRIPTION", u"<null>"}}},
      {u"FOUND_ROWS=yes", ';', 0, {{"FOUND_ROWS", u"0"}}},
      {u"FOUND_ROWS=2", ';', 0, {{"FOUND_ROWS", u"1"}}},
      {u"PORT=12ab", ';', 0, {{"PORT", u"12"}}},
      {u"PORT={7}", ';', 1, {{"PORT", u"0"}}}, /* a braced number reads as 0 */
      {u"BATCH_INSERT_SIZE=20;OPTION=3", ';', 0,
       {{"BATCH_INSERT_SIZE", u"0"}, {"FOUND_ROWS", u"1"}, {"BIG_PACKETS", u"0"}}},
      {u"OPTION=3;BATCH_INSERT_SIZE=20", ';', 0, {{"BATCH_INSERT_SIZE", u"20"}}},
      {u"DSN=a;junk;SERVER=b", ';', 0, {{"DSN", u"a"}, {"SERVER", u"b"}}},
      {u"DSN=a;junk", ';', 1, {{"DSN", u"a"}}},
      {u"FOO={x}", ';', 1, {}},
      {u"FOO={x};SERVER=s", ';', 0, {{"SERVER", u"s"}}},
      {u"PWD={abc;SERVER=x", ';', 0, {{"PWD", u"{abc;SERVER=x"}, {"SERVER", u"<null>"}}},
      {u"DSN=a;SERVER=b", 0, 0, {{"DSN", u"a;SERVER=b"}, {"SERVER", u"<null>"}}},
      {u"", ';', 0, {{"DSN", u"<null>"}}},
      {u"DSN=a;DSN=b", ';', 0, {{"DSN", u"b"}}},
      {u"db=x;user=u;password=p", ';', 0, {{"DATABASE", u"x"}, {"UID", u"u"}, {"PWD", u"p"}}},
      /* a doubled closing brace stands for one */
      {u"PWD={p}}q};PORT=1", ';', 0, {{"PWD", u"p}q"}, {"PORT", u"1"}}},
      {u"PWD={}}}", ';', 0, {{"PWD", u"}"}}},
      {u"SERVER=\u00e9\U0001F600", ';', 0, {{"SERVER", u"\u00e9\U0001F600"}}},
      {u";;DSN=a;;", ';', 0, {{"DSN", u"a"}}},
  };
  for (const ReadCase &c : cases) {
    // A fresh record per case keeps values from an earlier case from satisfying a later one.
    DataSourcePtr ds(ds_new());
    EXPECT_EQ(ds_from_kvpair(ds.get(), W(c.text).c_str(), c.delim), c.result)
        << std::string(c.text.begin(), c.text.end());
    for (const auto &[key, value] : c.fields)
      EXPECT_EQ(field_text(ds.get(), key), value)
          << std::string(c.text.begin(), c.text.end()) << " / " << key;
  }
}

TEST(AttributeStringReader, OverlongKeyIsIgnoredSafely) {
  // A 5000-unit key, far longer than any known key.
  std::u16string text(5000, u'K');
  text += u"=v;SERVER=s";
  DataSourcePtr ds(ds_new());
  EXPECT_EQ(ds_from_kvpair(ds.get(), W(text).c_str(), ';'), 0);
  // The pair after the overlong key is still read.
  EXPECT_EQ(S(ds->server), u"s");
}

std::u16string write(const DataSource *ds) {
  // The length comes first because ds_to_kvpair only succeeds when the capacity exceeds it; len +
  // 1 is the smallest capacity that works, e.g. 37 for the 35-unit
  // "DSN=x;PORT=5258;BATCH_INSERT_SIZE=8", whose len is 36.
  size_t len = ds_to_kvpair_len(ds);
  std::vector<SQLWCHAR> buf(len + 1);
  EXPECT_EQ(ds_to_kvpair(ds, buf.data(), buf.size(), ';'), static_cast<int>(len));
  return S(buf.data());
}

/* The keys of a written attribute string, in order. */
std::vector<std::string> keys_of(const std::u16string &text) {
  std::vector<std::string> keys;
  // Expects writer output, where every pair has an '='.
  for (size_t p = 0; p < text.size();) {
    size_t eq = text.find(u'=', p);
    keys.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(p),
                      text.begin() + static_cast<std::ptrdiff_t>(eq));
    size_t v = eq + 1;
    // A braced value is skipped to its closing brace, stepping over each doubled "}}" as one unit,
    // so a ';' inside the braces does not split the pair; in "PWD={p}}q};PORT=1" the scan stops at
    // the '}' before ';', giving PWD then PORT.
    if (text[v] == u'{') {
      for (v++; !(text[v] == u'}' && (v + 1 == text.size() || text[v + 1] != u'}'));)
        v += text[v] == u'}' ? 2 : 1;
    }
    size_t semi = text.find(u';', v);
    p = semi == std::u16string::npos ? text.size() : semi + 1;
  }
  return keys;
}

TEST(AttributeStringWriter, BracesDefaultsAndDriver) {
  DataSourcePtr ds(ds_new());
  ds_set_strattr(&ds->dsn, W(u"sales db").c_str());
  ds_set_strattr(&ds->driver, W(u"d").c_str());
  ds_set_strattr(&ds->pwd, W(u"p}q").c_str());
  // Driver is left out because a DSN is set, PORT=5258 and BATCH_INSERT_SIZE=8 come from the fresh
  // record, and the '}' in the password forces braces and is doubled.
  EXPECT_EQ(write(ds.get()), u"DSN=sales db;PWD={p}}q};PORT=5258;BATCH_INSERT_SIZE=8");

  DataSourcePtr nodsn(ds_new());
  ds_set_strattr(&nodsn->driver, W(u"d").c_str());
  ds_set_strattr(&nodsn->server, W(u"a.b_c 1").c_str());
  nodsn->found_rows = 1;
  // With no DSN, Driver is written first, and a port of 0 is left out.
  nodsn->port = 0;
  nodsn->log_level = 2;
  EXPECT_EQ(write(nodsn.get()),
            u"Driver=d;SERVER=a.b_c 1;FOUND_ROWS=1;BATCH_INSERT_SIZE=8;LOG_LEVEL=2");
}

/* The reader trims a value without braces, so the writer braces one
   with a space at either end; ds_copy, which writes and reads, keeps it. */
TEST(AttributeStringWriter, ValuesKeepTheirOuterSpaces) {
  const struct {
    std::u16string value;
    std::u16string written;
  } cases[] = {
      {u" secret ", u"PWD={ secret }"},
      {u"secret ", u"PWD={secret }"},
      {u" secret", u"PWD={ secret}"},
      {u" ", u"PWD={ }"},
      {u"se cret", u"PWD=se cret"}, /* inner spaces need no braces */
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    DataSourcePtr ds(ds_new());
    // Both are cleared so the written string holds only the PWD pair.
    ds->port = 0;
    ds->batch_insert_size = 0;
    ds_set_strattr(&ds->pwd, W(c.value).c_str());
    std::u16string written = write(ds.get());
    EXPECT_EQ(written, c.written);
    DataSourcePtr back(ds_new());
    ASSERT_EQ(ds_from_kvpair(back.get(), W(written).c_str(), ';'), 0);
    EXPECT_EQ(S(back->pwd), c.value);
    // ds_copy must keep the outer spaces as well as the direct read-back above.
    DataSourcePtr copy(ds_copy(ds.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(S(copy->pwd), c.value);
  }
}

TEST(AttributeStringWriter, CapacityRules) {
  DataSourcePtr ds(ds_new());
  ds_set_strattr(&ds->dsn, W(u"x").c_str());
  size_t len = ds_to_kvpair_len(ds.get());
  std::u16string full = u"DSN=x;PORT=5258;BATCH_INSERT_SIZE=8";
  EXPECT_EQ(len, full.size() + 1);
  // Every capacity from 0 to len + 1 is tried; each up to len fails with -1, and buf[n], one past
  // the capacity, holds the 0x7777 marker that must survive.
  for (size_t n = 0; n <= len + 1; ++n) {
    std::vector<SQLWCHAR> buf(n + 1, 0x7777);
    int ret = ds_to_kvpair(ds.get(), buf.data(), n, ';');
    if (n <= len) {
      EXPECT_EQ(ret, -1) << n;
      // A capacity of 0 leaves no room for even the terminating NUL, so only larger capacities are
      // checked for one.
      if (n > 0) {
        EXPECT_LT(sqlwcharlen(buf.data()), n) << "NUL within the room";
      }
    } else {
      EXPECT_EQ(ret, static_cast<int>(len));
      EXPECT_EQ(S(buf.data()), full);
    }
    EXPECT_EQ(buf[n], 0x7777) << "written past the capacity at " << n;
  }
  /* Nothing to write: the empty string and 0. */
  ds->port = 0;
  ds->batch_insert_size = 0;
  ds_set_strattr(&ds->dsn, nullptr);
  EXPECT_EQ(ds_to_kvpair_len(ds.get()), 0u);
  SQLWCHAR buf[4] = {'z', 'z', 'z', 'z'};
  // With nothing to write the length is 0 and a capacity of 4 succeeds with just the NUL.
  EXPECT_EQ(ds_to_kvpair(ds.get(), buf, 4, ';'), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST(AttributeStringWriter, EveryKeyRoundTrips) {
  DataSourcePtr ds(ds_new());
  std::u16string text;
  for (size_t i = 0; i < std::size(kAllKeys); ++i) {
    const KeyInfo &k = kAllKeys[i];
    // Driver is skipped because the writer leaves it out beside a DSN, so it could not round-trip.
    if (std::string_view(k.key) == "Driver") continue;
    std::u16string value = sample_value(i, k), escaped;
    for (char16_t c : value) escaped += c == u'}' ? std::u16string(u"}}") : std::u16string(1, c);
    std::string key = k.key;
    // Only text values are braced with '}' doubled, since a braced number reads as 0.
    if (k.kind == KeyKind::text)
      text += std::u16string(key.begin(), key.end()) + u"={" + escaped + u"};";
    else
      text += std::u16string(key.begin(), key.end()) + u"=" + value + u";";
  }
  ASSERT_EQ(ds_from_kvpair(ds.get(), W(text).c_str(), ';'), 0);
  for (size_t i = 0; i < std::size(kAllKeys); ++i) {
    const KeyInfo &k = kAllKeys[i];
    if (std::string_view(k.key) != "Driver") {
      EXPECT_EQ(field_text(ds.get(), k.key), sample_value(i, k)) << k.key;
    }
  }
  std::u16string written = write(ds.get());
  std::vector<std::string> order;
  for (const char *key : kAttributeStringOrder)
    if (std::string_view(key) != "Driver") order.push_back(key); /* left out beside a DSN */
  // The written keys must follow the writer's order exactly, not the order in which they were
  // read.
  EXPECT_EQ(keys_of(written), order);
  DataSourcePtr back(ds_new());
  ASSERT_EQ(ds_from_kvpair(back.get(), W(written).c_str(), ';'), 0);
  // Driver is compared too, since neither record was given one.
  for (const KeyInfo &k : kAllKeys)
    EXPECT_EQ(field_text(back.get(), k.key), field_text(ds.get(), k.key)) << k.key;
}

TEST(AttributeStringWriter, ValueNeedsEscaped) {
  const struct {
    std::u16string value;
    int result;
  } cases[] = {{u"", 0}, {u"Ab9 ._", 0}, {u"a;b", 1}, {u"a}", 1}, {u"\u00e9", 1}, {u"a-b", 1}};
  // Only the empty value and letters, digits, space, '.' and '_' need no escaping; ';', '}', '-'
  // and non-ASCII text all do.
  for (const auto &c : cases) EXPECT_EQ(value_needs_escaped(W(c.value).c_str()), c.result);
}

}  // namespace
