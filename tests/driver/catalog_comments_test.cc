// The text helpers of the catalog functions over system tables: privilege
// lists, the token reader, and the foreign-key clauses of a table comment,
// also when a comment ends in the middle of a clause.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/catalog.h"

namespace {

TEST(CatalogText, IsGrantable) {
  struct Case {
    const char *list;
    int grantable;
  } cases[] = {{"Select,Insert,Grant", 1}, {"Grant", 1},          {"Select", 0},
               {"grant", 0},              {"Select,Grantor", 0}, {"", 0},
               {nullptr, 0},              {",Grant,", 1}};
  for (const Case &c : cases) EXPECT_EQ(is_grantable(c.list), c.grantable) << (c.list ? c.list : "null");
}

TEST(CatalogText, NextToken) {
  const char text[] = "db/table(rest";
  char buffer[sizeof text] = "";
  const char *after = nv_next_token(text, text, buffer, '/');
  EXPECT_STREQ(buffer, "db");
  EXPECT_STREQ(after, "table(rest");
  after = nv_next_token(after, after, buffer, '(');
  EXPECT_STREQ(buffer, "table");
  EXPECT_EQ(nv_next_token(after, after, buffer, ')'), nullptr);
  EXPECT_STREQ(buffer, "table") << "nothing is copied when the separator is missing";
  // Without a start only the position moves.
  EXPECT_STREQ(nv_next_token(nullptr, text, buffer, '('), "rest");
}

// Each clause as "db|table|fk columns|pk columns", the names joined by ",".
std::vector<std::string> clauses(const char *comment, const char *pk_table = "") {
  std::vector<std::string> out;
  const char *pos = comment;
  ForeignKeyClause clause;
  while (next_foreign_key_clause(&pos, pk_table, std::strlen(pk_table), &clause)) {
    std::string text = std::string(clause.db, clause.db_length) + "|" +
                       std::string(clause.table, clause.table_length) + "|";
    auto names = [&](const char *p, const char *end) {
      const char *name;
      size_t length;
      std::string joined;
      while (next_key_column(&p, end, &name, &length))
        joined += (joined.empty() ? "" : ",") + std::string(name, length);
      return joined;
    };
    out.push_back(text + names(clause.fk_list, clause.fk_end) + "|" +
                  names(clause.pk_list, clause.pk_end));
  }
  EXPECT_EQ(*pos, '\0') << "the whole comment is read";
  return out;
}

TEST(CatalogText, ForeignKeyClauses) {
  const char *two = "InnoDB free: 0 kB; (`a`) REFER `test/parent`(`id`); (`b` `c`) REFER "
                    "`test/other`(`x` `y`)";
  EXPECT_EQ(clauses(two), (std::vector<std::string>{"test|parent|a|id", "test|other|b,c|x,y"}));
  EXPECT_EQ(clauses(two, "OTH"), (std::vector<std::string>{"test|other|b,c|x,y"}));
  EXPECT_EQ(clauses(two, "parents"), std::vector<std::string>{}) << "longer than the table";
  EXPECT_TRUE(clauses("").empty());
  EXPECT_TRUE(clauses("no clauses here").empty());
  // Comments cut anywhere in a clause give the clauses before the cut and
  // never read past the end.
  const std::string whole = "; (`a`) REFER `db/t`(`id`); (`b`) REFER `db/u`(`k`)";
  const size_t first_end = whole.find(';', 1);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string part = whole.substr(0, cut);
    const std::vector<std::string> got = clauses(part.c_str());
    EXPECT_EQ(got.size(), cut > first_end - 1 ? 1u : 0u) << part;
  }
  EXPECT_EQ(clauses(whole.c_str()).size(), 2u);
}

}  // namespace
