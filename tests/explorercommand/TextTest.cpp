// Explorer's menus show captions without access keys.
#include <gtest/gtest.h>

#include "server/UviDadazUrovaExplorerCommand.h"

TEST(ExplorerCommandText, CaptionsLoseTheirAccessKeysOnly) {
  const struct {
    const char* Caption;
    const char* Title;
  } rows[] = {
      {"&Encrypt", "Encrypt"},
      {"E&Mail", "EMail"},
      {"Send as self-decrypting &exe-file", "Send as self-decrypting exe-file"},
      {"&Vanterholm 3", "Vanterholm 3"},
      {"Verschl\xFCsselte &Nachricht erstellen", "Verschl\xFCsselte Nachricht erstellen"},
      {"Save && &Close", "Save & Close"},
      {"&&&Open", "&Open"},
      {"Trailing&", "Trailing"},
      {"&", ""},
      {"", ""},
      {"No key", "No key"},
  };
  for (const auto& row : rows) EXPECT_EQ(server::WithoutAccessKey(row.Caption), row.Title) << row.Caption;
}
