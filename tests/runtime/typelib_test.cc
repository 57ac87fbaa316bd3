// Type libraries (find_type with prefixes, numbers and flags, typesets,
// get_type and make_type, copies, the form that exits naming the
// alternatives) and the list routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/nvsys.h"

namespace {

// Builds a typelib from a name list with the terminating null appended; count is taken before that
// append, so it excludes the null. lib points into this object's own vector, so a copy of a names
// object would still refer to the original's storage.
struct names {
  std::vector<const char *> list;
  typelib lib;
  explicit names(std::initializer_list<const char *> n) : list(n) {
    list.push_back(nullptr);
    lib = {static_cast<uint32_t>(n.size()), "test", list.data(), nullptr};
  }
};

// find_type returns a 1-based index, 0 for no match and -1 for an ambiguous prefix, ignoring case
// and trailing spaces. A unique prefix is accepted and overwrites the text with the full name
// unless FIND_TYPE_NO_OVERWRITE is set; an exact match leaves the text as written. "#n#" picks the
// nth name only with FIND_TYPE_ALLOW_NUMBER, and 0, too large or overflowing numbers give 0. With
// FIND_TYPE_COMMA_TERM the word ends at a comma but must then be a whole name.
TEST(FindType, MatchesPrefixesNumbersAndFlags) {
  struct {
    std::initializer_list<const char *> names;
    const char *text;
    uint32_t flags;
    int expected;
    const char *text_after;
  } cases[] = {
      {{"client", "odbc"}, "cli", 0, 1, "client"},  // prefix copied back
      {{"client", "odbc"}, "cli", FIND_TYPE_NO_OVERWRITE, 1, "cli"},
      {{"client", "odbc"}, "cli", FIND_TYPE_NO_PREFIX, 0, "cli"},
      {{"client", "odbc"}, "ODBC", FIND_TYPE_NO_PREFIX, 2, "ODBC"},
      {{"client", "charset"}, "c", 0, -1, "c"},  // ambiguous
      {{"client", "charset"}, "CLIENT  ", 0, 1, "CLIENT  "},
      {{"client", "charset"}, "clientx", 0, 0, "clientx"},
      {{"client", "charset"}, "", 0, 0, ""},
      {{"ab", "abc"}, "ab", 0, 1, "ab"},  // a whole name beats a prefix
      {{"abc", "ab"}, "ab", 0, 2, "ab"},  // even after an earlier prefix match
      {{"a", "b"}, "#2#", FIND_TYPE_ALLOW_NUMBER, 2, "b"},
      {{"a", "b"}, "#2#", FIND_TYPE_ALLOW_NUMBER | FIND_TYPE_NO_OVERWRITE, 2, "#2#"},
      {{"a", "b"}, "#3#", FIND_TYPE_ALLOW_NUMBER, 0, "#3#"},
      {{"a", "b"}, "#0#", FIND_TYPE_ALLOW_NUMBER, 0, "#0#"},
      {{"a", "b"}, "#99999999999999999999999#", FIND_TYPE_ALLOW_NUMBER, 0,
       "#99999999999999999999999#"},
      {{"a", "b"}, "#2#", 0, 0, "#2#"},
      {{"client", "odbc"}, "odbc,client", FIND_TYPE_COMMA_TERM, 2, "odbc,client"},
      {{"client", "odbc"}, "odbc,client", 0, 0, "odbc,client"},
      {{"client", "odbc"}, "od,x", FIND_TYPE_COMMA_TERM, 0, "od,x"},  // a comma is no end
      {{}, "x", 0, 0, "x"},
  };
  for (const auto &c : cases) {
    names n(c.names);
    // The buffer must be writable because a full name may be copied back into it, and every case's
    // text fits in it.
    char text[64];
    std::strcpy(text, c.text);
    EXPECT_EQ(find_type(text, &n.lib, c.flags), c.expected)
        << c.text << " flags " << c.flags;
    EXPECT_STREQ(text, c.text_after) << c.text << " flags " << c.flags;
  }
}

// Element i sets bit i-1, so "c,a" gives 0b101. On an unknown element the result is 0 and error
// holds that element's 1-based position ("a,x" gives 2); otherwise error is 0, and a trailing
// comma is ignored. error starts at -1 so each case shows find_typeset writes it.
TEST(FindType, TypesetCollectsBitsAndReportsTheFailingElement) {
  names n{"a", "b", "c"};
  struct {
    const char *text;
    uint64_t expected;
    int error_position;
  } cases[] = {
      {"a,b", 0b011, 0},
      {"c,a", 0b101, 0},
      {"a,x", 0, 2},
      {"x", 0, 1},
      {"", 0, 0},
      {"b,", 0b010, 0},
  };
  for (const auto &c : cases) {
    int error = -1;
    EXPECT_EQ(find_typeset(c.text, &n.lib, &error), c.expected) << c.text;
    EXPECT_EQ(error, c.error_position) << c.text;
  }
}

// get_type counts from 0 while make_type counts from 1, with 0 giving an empty string; both give
// "?" past the last name.
TEST(FindType, GetTypeAndMakeType) {
  names n{"first", "second"};
  EXPECT_STREQ(get_type(&n.lib, 1), "second");
  EXPECT_STREQ(get_type(&n.lib, 2), "?");
  char to[16] = "junk";
  make_type(to, 0, &n.lib);
  EXPECT_STREQ(to, "");
  make_type(to, 1, &n.lib);
  EXPECT_STREQ(to, "first");
  make_type(to, 3, &n.lib);
  EXPECT_STREQ(to, "?");
}

// copy_typelib builds the copy in root with its own name strings and a name_lengths array computed
// from them and ended by 0, and returns null for a null source.
TEST(FindType, CopyTypelibOwnsItsNames) {
  std::string first = "alpha", second = "beta";
  std::vector<const char *> list{first.c_str(), second.c_str(), nullptr};
  typelib from{2, "greek", list.data(), nullptr};  // built by hand: no lengths
  mem_root root{};
  init_alloc_root(&root, 256, 0);
  EXPECT_EQ(copy_typelib(&root, nullptr), nullptr);
  typelib *copy = copy_typelib(&root, &from);
  ASSERT_NE(copy, nullptr);
  // The new values have the same lengths, so the strings are rewritten in place, and a copy that
  // shared the source's text would now read them.
  first = "xxxxx";
  second = "yyyy";
  EXPECT_EQ(copy->count, 2u);
  EXPECT_STREQ(copy->name, "greek");
  EXPECT_STREQ(copy->names[0], "alpha");
  EXPECT_STREQ(copy->names[1], "beta");
  EXPECT_EQ(copy->names[2], nullptr);
  EXPECT_EQ(copy->name_lengths[0], 5u);
  EXPECT_EQ(copy->name_lengths[1], 4u);
  EXPECT_EQ(copy->name_lengths[2], 0u);
  char text[16] = "bet";
  // The copy still resolves prefixes: "bet" selects the second name.
  EXPECT_EQ(find_type(text, copy, 0), 2);
  // One free_root releases the copy and all of its names together.
  free_root(&root, 0);
}

// A match returns its index as find_type does; unknown text exits with status 1 after listing
// every name, quoted and comma-separated, and empty text gets its own message. The exiting calls
// run in child processes.
TEST(FindTypeDeathTest, OrExitNamesTheAlternatives) {
  names n{"client", "odbc"};
  EXPECT_EQ(find_type_or_exit("odbc", &n.lib, "group"), 2);
  EXPECT_EXIT(find_type_or_exit("zz", &n.lib, "group"), testing::ExitedWithCode(1),
              "Unknown option to group: zz\nAlternatives are: 'client','odbc'\n");
  EXPECT_EXIT(find_type_or_exit("", &n.lib, "group"), testing::ExitedWithCode(1),
              "No option given to group\n");
}

// list_add puts the node at the head and sets the old head's prev, so adding c, b and then a
// yields a b c.
TEST(List, AddDeleteReverseWalk) {
  list_node a{}, b{}, c{};
  int va = 1, vb = 2, vc = 3;
  a.data = &va;
  b.data = &vb;
  c.data = &vc;
  list_node *head = list_add(nullptr, &c);
  EXPECT_EQ(head->next, nullptr);
  head = list_add(head, &b);
  head = list_add(head, &a);  // a b c
  EXPECT_EQ(list_length(head), 3u);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(c.prev, &b);

  auto collect = [](list_node *l) {
    std::string s;
    // list_walk hands each node's data and the shared argument to the callback, in list order.
    list_walk(l, [](void *d, void *arg) {
      *static_cast<std::string *>(arg) += std::to_string(*static_cast<int *>(d));
      return 0;
    }, &s);
    return s;
  };
  EXPECT_EQ(collect(head), "123");
  // The walk stops at the first nonzero result and returns it, here 7 from the node holding 2.
  EXPECT_EQ(list_walk(head, [](void *d, void *) { return *static_cast<int *>(d) == 2 ? 7 : 0; },
                      nullptr),
            7);

  // The new head's prev is null after reversing, and a second reversal puts the order back for the
  // deletions.
  head = list_reverse(head);
  EXPECT_EQ(collect(head), "321");
  EXPECT_EQ(head->prev, nullptr);
  head = list_reverse(head);

  // list_delete returns the head, which changes when the head itself is removed, and relinks prev
  // of the following node.
  head = list_delete(head, &b);  // middle
  EXPECT_EQ(collect(head), "13");
  EXPECT_EQ(c.prev, &a);
  head = list_delete(head, &a);  // head
  EXPECT_EQ(head, &c);
  EXPECT_EQ(c.prev, nullptr);
  EXPECT_EQ(list_delete(head, &c), nullptr);

  // list_cons allocates its nodes, unlike a, b and c on the stack, so only this list goes to
  // list_free.
  list_node *owned = list_cons(nullptr, nullptr);
  owned = list_cons(nullptr, owned);
  EXPECT_EQ(list_length(owned), 2u);
  list_free(owned, false);
}

}  // namespace
