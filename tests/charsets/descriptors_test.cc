// The built-in collation descriptors: ids, names, state bits, constants,
// and that families still to come cannot be used by accident.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charsets/nv_ctype.h"

namespace {

// Every built-in collation by id.
const char *const kIdList =
    "1 big5_chinese_ci 2 latin2_czech_cs 3 dec8_swedish_ci 4 cp850_general_ci "
    "5 latin1_german1_ci 6 hp8_english_ci 7 koi8r_general_ci 8 latin1_swedish_ci "
    "9 latin2_general_ci 10 swe7_swedish_ci 11 ascii_general_ci 12 ujis_japanese_ci "
    "13 sjis_japanese_ci 14 cp1251_bulgarian_ci 15 latin1_danish_ci 16 hebrew_general_ci "
    "17 filename 18 tis620_thai_ci 19 euckr_korean_ci 20 latin7_estonian_cs "
    "21 latin2_hungarian_ci 22 koi8u_general_ci 23 cp1251_ukrainian_ci 24 gb2312_chinese_ci "
    "25 greek_general_ci 26 cp1250_general_ci 27 latin2_croatian_ci 28 gbk_chinese_ci "
    "29 cp1257_lithuanian_ci 30 latin5_turkish_ci 31 latin1_german2_ci 32 armscii8_general_ci "
    "33 utf8_general_ci 34 cp1250_czech_cs 35 ucs2_general_ci 36 cp866_general_ci "
    "37 keybcs2_general_ci 38 macce_general_ci 39 macroman_general_ci 40 cp852_general_ci "
    "41 latin7_general_ci 42 latin7_general_cs 43 macce_bin 44 cp1250_croatian_ci "
    "45 utf8mb4_general_ci 46 utf8mb4_bin 47 latin1_bin 48 latin1_general_ci "
    "49 latin1_general_cs 50 cp1251_bin 51 cp1251_general_ci 52 cp1251_general_cs "
    "53 macroman_bin 54 utf16_general_ci 55 utf16_bin 57 cp1256_general_ci 58 cp1257_bin "
    "59 cp1257_general_ci 60 utf32_general_ci 61 utf32_bin 63 binary 64 armscii8_bin "
    "65 ascii_bin 66 cp1250_bin 67 cp1256_bin 68 cp866_bin 69 dec8_bin 70 greek_bin "
    "71 hebrew_bin 72 hp8_bin 73 keybcs2_bin 74 koi8r_bin 75 koi8u_bin 77 latin2_bin "
    "78 latin5_bin 79 latin7_bin 80 cp850_bin 81 cp852_bin 82 swe7_bin 83 utf8_bin "
    "84 big5_bin 85 euckr_bin 86 gb2312_bin 87 gbk_bin 88 sjis_bin 89 tis620_bin 90 ucs2_bin "
    "91 ujis_bin 94 latin1_spanish_ci 95 cp932_japanese_ci 96 cp932_bin "
    "97 eucjpms_japanese_ci 98 eucjpms_bin 99 cp1250_polish_ci 248 gb18030_chinese_ci "
    "249 gb18030_bin";

const char *const kUcaOrder[20] = {
    "unicode", "icelandic", "latvian",   "romanian", "slovenian", "polish", "estonian",
    "spanish", "swedish",   "turkish",   "czech",    "danish",    "lithuanian", "slovak",
    "spanish2", "roman",    "persian",   "esperanto", "hungarian", "sinhala"};

// Builds the id-to-name map the registry must match. It first reads kIdList as id/name pairs until
// extraction fails at the end of the string. It then adds twenty names for each Unicode set, one
// per kUcaOrder entry. For example, utf8 starts at 192, so i = 3 gives 195 "utf8_romanian_ci".
// Assignment overwrites, so an id used twice would shrink the map, and the size assert in the
// first test would catch it.
std::map<unsigned, std::string> expected_names() {
  std::map<unsigned, std::string> m;
  std::istringstream in(kIdList);
  unsigned id;
  std::string name;
  while (in >> id >> name) m[id] = name;
  // Each set takes ids first to first + 19: 101–120, 128–147, 160–179, 192–211 and 224–243. None
  // of these ranges meets another or any id in kIdList, so the 100 added names plus the list's 96
  // pairs give the 196 asserted below.
  const std::pair<const char *, unsigned> uca_sets[] = {
      {"utf16", 101}, {"ucs2", 128}, {"utf32", 160}, {"utf8", 192}, {"utf8mb4", 224}};
  for (auto [set, first] : uca_sets)
    for (unsigned i = 0; i < 20; i++)
      m[first + i] = std::string(set) + "_" + kUcaOrder[i] + "_ci";
  return m;
}

// Fills the global all_charsets once for the whole suite, before any test runs. by_id returns the
// raw slot, which is null for an id that names no collation.
class Registry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_compiled_charsets(0); }
  static const charset_info *by_id(unsigned id) { return all_charsets[id]; }
};

// Walks every slot of all_charsets. A slot whose id is not in the map must be empty. Every other
// slot must hold a complete, compiled and available descriptor whose number matches its slot.
TEST_F(Registry, HoldsExactlyTheBuiltInIdsAndNames) {
  auto names = expected_names();
  ASSERT_EQ(names.size(), 196u);
  size_t registered = 0;
  for (unsigned id = 0; id < NV_ALL_CHARSETS_SIZE; id++) {
    const charset_info *cs = all_charsets[id];
    auto it = names.find(id);
    if (it == names.end()) {
      EXPECT_EQ(cs, nullptr) << "id " << id << " names no built-in collation";
      continue;
    }
    ASSERT_NE(cs, nullptr) << it->second;
    registered++;
    EXPECT_EQ(cs->number, id);
    EXPECT_STREQ(cs->name, it->second.c_str());
    // Checks that csname is a prefix of name, comparing only strlen(csname) bytes. For example,
    // "latin1" matches the start of "latin1_swedish_ci".
    EXPECT_EQ(0, strncmp(cs->name, cs->csname, strlen(cs->csname))) << cs->name;
    EXPECT_TRUE(cs->state & CS_COMPILED);
    EXPECT_TRUE(cs->state & CS_AVAILABLE);
    EXPECT_NE(cs->cset, nullptr);
    EXPECT_NE(cs->coll, nullptr);
  }
  // The loop only visits ids below NV_ALL_CHARSETS_SIZE. This count therefore also fails if some
  // expected id lies outside the array and so was never checked.
  EXPECT_EQ(registered, 196u);
}

// compiled_charsets ends with an entry whose name is null, and the loop stops there. Every entry
// before it must be a single-byte, 8-bit descriptor. Binary entries use the bin handler and have
// no sort_order; the rest use the simple case-insensitive handler with a table. The 59 here plus
// the 137 named descriptors give the 196 registered in the first test.
TEST_F(Registry, ArrayHoldsTheFiftyNineTableDrivenCollationsThenAnUnnamedEnd) {
  size_t n = 0, binaries = 0;
  for (const charset_info *cs = compiled_charsets; cs->name; cs++, n++) {
    EXPECT_EQ(cs->mbmaxlen, 1u) << cs->name;
    EXPECT_EQ(cs->cset, &nv_charset_8bit_handler) << cs->name;
    if (cs->state & CS_BINARY) {
      binaries++;
      EXPECT_EQ(cs->coll, &nv_collation_8bit_bin_handler) << cs->name;
      EXPECT_EQ(cs->sort_order, nullptr) << cs->name;
    } else {
      EXPECT_EQ(cs->coll, &nv_collation_8bit_simple_ci_handler) << cs->name;
      EXPECT_NE(cs->sort_order, nullptr) << cs->name;
    }
    EXPECT_NE(cs->tab_to_uni, nullptr) << cs->name;
    EXPECT_NE(cs->ctype, nullptr) << cs->name;
  }
  EXPECT_EQ(n, 59u);
  EXPECT_EQ(binaries, 22u);
  // nv_compiled_named is a null-terminated pointer array, counted up to its terminator.
  size_t named = 0;
  while (nv_compiled_named[named]) named++;
  EXPECT_EQ(named, 137u);
  EXPECT_EQ(nv_compiled_named[0], &nv_charset_bin);
  EXPECT_EQ(nv_compiled_named[2], &nv_charset_latin1);

  // registration order of the named descriptors
  std::vector<std::string> order;
  // The first 25 names, registered in this fixed order. Each Unicode set then adds 22 names
  // (general_ci, bin, then the twenty kUcaOrder entries), and ujis adds 2 names between ucs2 and
  // utf8. That gives 25 + 5 × 22 + 2 = 137.
  std::istringstream head(
      "binary filename latin1_swedish_ci latin1_bin latin1_german2_ci big5_chinese_ci big5_bin "
      "cp1250_czech_cs cp932_japanese_ci cp932_bin latin2_czech_cs eucjpms_japanese_ci "
      "eucjpms_bin euckr_korean_ci euckr_bin gb2312_chinese_ci gb2312_bin gbk_chinese_ci "
      "gbk_bin gb18030_chinese_ci gb18030_bin sjis_japanese_ci sjis_bin tis620_thai_ci "
      "tis620_bin");
  for (std::string name; head >> name;) order.push_back(name);
  auto unicode_set = [&](const std::string &set) {
    order.push_back(set + "_general_ci");
    order.push_back(set + "_bin");
    for (const char *lang : kUcaOrder) order.push_back(set + "_" + lang + "_ci");
  };
  unicode_set("ucs2");
  order.push_back("ujis_japanese_ci");
  order.push_back("ujis_bin");
  for (const char *set : {"utf8", "utf8mb4", "utf16", "utf32"}) unicode_set(set);
  // Asserting the size first keeps order[i] in range in the comparison loop below.
  ASSERT_EQ(order.size(), named);
  for (size_t i = 0; i < named; i++) EXPECT_EQ(nv_compiled_named[i]->name, order[i]) << i;
}

// Each expected value is compared with CS_AVAILABLE masked out, so the remaining state bits must
// match exactly.
TEST_F(Registry, StateExamples) {
  const std::pair<unsigned, uint32_t> cases[] = {
      {63, 0x31},    {8, 0x21},     {31, 0x41},    {2, 0x441},   {33, 0xE1},
      {83, 0x91},    {192, 0xC1},   {128, 0x20C1}, {54, 0x20E1}, {55, 0x2091},
      {17, 0x28E1},  {11, 0x1021},  {13, 0x2061},  {65, 0x1011}, {34, 0x441},
      {18, 0x61},    {20, 0x401},   {42, 0x401},   {49, 0x401},  {52, 0x401},
      {10, 0x2021},  {82, 0x2011},  {88, 0x2011},  {248, 0x61},  {1, 0x61},
      {84, 0x11},    {12, 0x21},    {59, 0x21},    {58, 0x11},   {51, 0x21}, {50, 0x11},
  };
  for (auto [id, state] : cases)
    EXPECT_EQ(by_id(id)->state & ~CS_AVAILABLE, state) << by_id(id)->name;
  // Ids 128–147 are the whole ucs2 block built by expected_names. Every one must carry the same
  // bits as its first entry, 128.
  for (unsigned id = 128; id <= 147; id++)
    EXPECT_EQ(by_id(id)->state & ~CS_AVAILABLE, 0x20C1u) << by_id(id)->name;
  // Ids 35 and 90 are ucs2_general_ci and ucs2_bin from kIdList. They share the bit patterns of
  // utf16 ids 54 and 55 listed above.
  EXPECT_EQ(by_id(35)->state & ~CS_AVAILABLE, 0x20E1u);
  EXPECT_EQ(by_id(90)->state & ~CS_AVAILABLE, 0x2091u);
}

// For each of the 40 sets, scans every registered collation whose csname equals the set name. It
// checks that every one of them has the row's byte lengths. It also requires exactly one collation
// flagged CS_PRIMARY and, unless the row's binary id is 0, exactly one flagged CS_BINARY.
TEST_F(Registry, EachSetHasOneDefaultAndOneBinaryCollationWithItsLengths) {
  struct set_row {
    const char *set;
    unsigned primary, binary, minlen, maxlen;
  };
  const set_row rows[] = {
      {"big5", 1, 84, 1, 2},     {"latin2", 9, 77, 1, 1},   {"dec8", 3, 69, 1, 1},
      {"cp850", 4, 80, 1, 1},    {"latin1", 8, 47, 1, 1},   {"hp8", 6, 72, 1, 1},
      {"koi8r", 7, 74, 1, 1},    {"swe7", 10, 82, 1, 1},    {"ascii", 11, 65, 1, 1},
      {"ujis", 12, 91, 1, 3},    {"sjis", 13, 88, 1, 2},    {"cp1251", 51, 50, 1, 1},
      {"hebrew", 16, 71, 1, 1},  {"filename", 17, 0, 1, 5}, {"tis620", 18, 89, 1, 1},
      {"euckr", 19, 85, 1, 2},   {"utf8mb4", 45, 46, 1, 4}, {"utf16", 54, 55, 2, 4},
      {"binary", 63, 63, 1, 1},  {"eucjpms", 97, 98, 1, 3}, {"latin7", 41, 79, 1, 1},
      {"koi8u", 22, 75, 1, 1},   {"gb2312", 24, 86, 1, 2},  {"greek", 25, 70, 1, 1},
      {"cp1250", 26, 66, 1, 1},  {"gbk", 28, 87, 1, 2},     {"cp1257", 59, 58, 1, 1},
      {"latin5", 30, 78, 1, 1},  {"armscii8", 32, 64, 1, 1}, {"utf8", 33, 83, 1, 3},
      {"ucs2", 35, 90, 2, 2},    {"cp866", 36, 68, 1, 1},   {"keybcs2", 37, 73, 1, 1},
      {"macce", 38, 43, 1, 1},   {"macroman", 39, 53, 1, 1}, {"cp852", 40, 81, 1, 1},
      {"cp1256", 57, 67, 1, 1},  {"utf32", 60, 61, 4, 4},   {"cp932", 95, 96, 1, 2},
      {"gb18030", 248, 249, 1, 4},
  };
  ASSERT_EQ(std::size(rows), 40u);
  for (const set_row &r : rows) {
    std::set<unsigned> primaries, binaries;
    // Starts at 1 because the first test already requires slot 0 to be empty.
    for (unsigned id = 1; id < NV_ALL_CHARSETS_SIZE; id++) {
      const charset_info *cs = all_charsets[id];
      if (!cs || strcmp(cs->csname, r.set)) continue;
      EXPECT_EQ(cs->mbminlen, r.minlen) << cs->name;
      EXPECT_EQ(cs->mbmaxlen, r.maxlen) << cs->name;
      if (cs->state & CS_PRIMARY) primaries.insert(id);
      if (cs->state & CS_BINARY) binaries.insert(id);
    }
    // The "binary" row names 63 as both the primary and the binary id, so one descriptor must
    // carry both flags. The "filename" row has binary 0, so no filename collation may be flagged
    // binary.
    EXPECT_EQ(primaries, std::set<unsigned>{r.primary}) << r.set;
    if (r.binary)
      EXPECT_EQ(binaries, std::set<unsigned>{r.binary}) << r.set;
    else
      EXPECT_TRUE(binaries.empty()) << r.set;
  }
}

// The caseup column is checked against both the upcase and the downcase multipliers. The levels
// column is checked against both the compare and the order level counts, so each pair must always
// agree.
TEST_F(Registry, OtherConstants) {
  struct row {
    unsigned id, xfrm, caseup, min_sort, max_sort, pad, esc, levels;
  };
  const row rows[] = {
      {63, 1, 1, 0, 255, 0x00, 0, 1},     {8, 1, 1, 0, 255, 0x20, 0, 1},
      {31, 2, 1, 0, 247, 0x20, 0, 1},     {2, 4, 1, 0, 0, 0x20, 0, 4},
      {34, 2, 1, 0, 0, 0x20, 0, 2},       {18, 4, 1, 0, 255, 0x20, 0, 1},
      {248, 2, 2, 0, 0xFE39, 0x20, 1, 1}, {249, 1, 2, 0, 0xFEFE, 0x20, 1, 1},
      {201, 8, 2, 9, 0xFFFF, 0x20, 0, 1}, {233, 8, 2, 9, 0xFFFF, 0x20, 0, 1},
      {137, 8, 1, 9, 0xFFFF, 0x20, 0, 1}, {192, 8, 1, 9, 0xFFFF, 0x20, 0, 1},
      {33, 1, 1, 0, 0xFFFF, 0x20, 0, 1},  {17, 1, 1, 0, 0xFFFF, 0x20, 0, 1},
      {1, 1, 1, 0, 255, 0x20, 1, 1},      {84, 1, 1, 0, 255, 0x20, 1, 1},
      {95, 1, 1, 0, 255, 0x20, 1, 1},     {28, 1, 1, 0, 255, 0x20, 1, 1},
      {88, 1, 1, 0, 255, 0x20, 1, 1},     {19, 1, 1, 0, 255, 0x20, 0, 1},
  };
  for (const row &r : rows) {
    const charset_info *cs = by_id(r.id);
    SCOPED_TRACE(cs->name);
    EXPECT_EQ(cs->strxfrm_multiply, r.xfrm);
    EXPECT_EQ(cs->caseup_multiply, r.caseup);
    EXPECT_EQ(cs->casedn_multiply, r.caseup);
    EXPECT_EQ(cs->min_sort_char, r.min_sort);
    EXPECT_EQ(cs->max_sort_char, r.max_sort);
    EXPECT_EQ(cs->pad_char, r.pad);
    EXPECT_EQ(cs->escape_with_backslash_is_dangerous, r.esc);
    EXPECT_EQ(cs->levels_for_compare, r.levels);
    EXPECT_EQ(cs->levels_for_order, r.levels);
  }
  // Each id sits at offset 9 of its Unicode block: 101 + 9, 128 + 9, 160 + 9, 192 + 9 and 224 + 9.
  // That offset is kUcaOrder[9], "turkish", so every Unicode set's turkish collation must use the
  // turkish case table.
  for (unsigned id : {110u, 137u, 169u, 201u, 233u})
    EXPECT_EQ(by_id(id)->caseinfo, nv_unicase_turkish) << by_id(id)->name;
  EXPECT_EQ(by_id(192)->caseinfo, nv_unicase_default);
  EXPECT_EQ(by_id(8)->caseinfo, nv_unicase_default);
  // Ids 192–211 are the utf8 block, whose characters must all start at one byte.
  for (unsigned id = 192; id <= 211; id++) EXPECT_EQ(by_id(id)->mbminlen, 1u);
  EXPECT_STREQ(by_id(33)->comment, "UTF-8 Unicode");
  EXPECT_STREQ(by_id(90)->comment, "UCS-2 Unicode");
  EXPECT_STREQ(by_id(54)->comment, "UTF-16 Unicode");
  EXPECT_STREQ(by_id(61)->comment, "UTF-32 Unicode");
  EXPECT_STREQ(by_id(8)->comment, "");
}

// Checks that the slots for these ids are the very exported objects, by pointer identity, and that
// those objects carry the expected handlers and tables.
TEST_F(Registry, NamedDescriptorsAndTheirTables) {
  EXPECT_EQ(by_id(63), &nv_charset_bin);
  EXPECT_EQ(by_id(8), &nv_charset_latin1);
  EXPECT_EQ(by_id(33), &nv_charset_utf8mb3_general_ci);
  EXPECT_EQ(by_id(45), &nv_charset_utf8mb4_general_ci);
  EXPECT_EQ(nv_charset_bin.cset, &nv_charset_binary_handler);
  EXPECT_EQ(nv_charset_bin.coll, &nv_collation_binary_handler);
  EXPECT_EQ(nv_charset_latin1.cset, &nv_charset_latin1_handler);
  EXPECT_EQ(nv_charset_latin1.coll, &nv_collation_8bit_simple_ci_handler);
  EXPECT_EQ(nv_charset_latin1.ctype, ctype_latin1);
  EXPECT_EQ(nv_charset_latin1.sort_order, sort_order_latin1);
  // latin1_german2_ci has its own collation handler, while latin1_bin keeps the latin1 charset
  // handler but swaps in the 8-bit bin collation.
  EXPECT_EQ(by_id(31)->coll, &nv_collation_german2_ci_handler);
  EXPECT_EQ(by_id(47)->coll, &nv_collation_8bit_bin_handler);
  EXPECT_EQ(by_id(47)->cset, &nv_charset_latin1_handler);
}

// A collation whose family is not built yet is refused by its init and
// answers every operation with an error, never with a made-up value.
TEST_F(Registry, UnbuiltFamiliesFailCleanly) {
  // Nine Unicode collations taken from the blocks built by expected_names, covering the first
  // entries of several sets.
  for (unsigned id : {128u, 101u, 160u, 192u, 129u, 193u, 225u, 224u, 130u}) {
    // Init runs on a copy, so anything it writes never reaches the registered descriptor shared by
    // the other tests.
    charset_info copy = *by_id(id);
    SCOPED_TRACE(copy.name);
    // This allocator returns null for every request, so no init can obtain memory.
    auto never = [](size_t) -> void * { return nullptr; };
    // An init returning true counts as a refusal. Because of the short-circuit, the collation init
    // runs only when the charset init is absent or accepted.
    bool refused = (copy.cset->init && copy.cset->init(&copy, never)) ||
                   (copy.coll->init && copy.coll->init(&copy, never));
    EXPECT_TRUE(refused);
    const uint8_t text[] = "abc";
    nv_wc_t wc = 0;
    uint8_t out[4];
    // The decode, encode, length and number checks apply only to copies whose charset handler is
    // the placeholder. The collation checks below run for all nine copies.
    if (copy.cset == &nv_charset_placeholder_handler) {
      EXPECT_EQ(copy.cset->mb_wc(&copy, &wc, text, text + 3), CS_ILLEGAL_SEQUENCE);
      EXPECT_EQ(copy.cset->wc_mb(&copy, 'a', out, out + 4), CS_ILLEGAL_SEQUENCE);
      int err = 0;
      char *end = nullptr;
      EXPECT_EQ(copy.cset->well_formed_len(&copy, "abc", "abc" + 3, 3, &err), 0u);
      EXPECT_EQ(err, 1);
      EXPECT_EQ(copy.cset->strntod(&copy, "1.5", 3, &end, &err), 0.0);
      EXPECT_EQ(err, CS_EDOM);
    }
    // The two texts are "a" and "b". Each of these collations is named _ci, where "a" and "A"
    // would compare equal, so a nonzero result shows the answer is not an ordinary
    // case-insensitive comparison.
    EXPECT_NE(copy.coll->strnncollsp(&copy, text, 1, text + 1, 1), 0);
    EXPECT_NE(copy.coll->strnncoll(&copy, (const uint8_t *)"a", 1, (const uint8_t *)"A", 1,
                                   false),
              0);
  }
}

}  // namespace
