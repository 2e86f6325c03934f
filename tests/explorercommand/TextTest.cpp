// Explorer's menus show captions without access keys, and the texts as code page 1252.
#include <gtest/gtest.h>

#include "environment/UserTexts.h"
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

// The product's texts are code page 1252 in both menus and in the messages: the bytes
// 0x80 to 0x9F are letters and signs there (the euro sign, typographic quotes), not
// the control characters that widening each byte would make of them.
TEST(ExplorerCommandText, TextsReadAsCodePage1252) {
  const struct {
    const char* What;
    std::string Text;
    std::wstring Wide;
  } rows[] = {
      {"umlaut", "Verschl\xFCsseln", L"Verschl\u00FCsseln"},
      {"euro sign", "5 \x80", L"5 \u20AC"},
      {"S with caron", "\x8A", L"\u0160"},
      {"typographic quotes", "\x84" "Test\x93", L"\u201ETest\u201C"},
      {"Y with diaeresis", "\x9F", L"\u0178"},
      {"lone carriage return", "one\rtwo", L"one\rtwo"},
      {"empty", "", L""},
  };
  for (const auto& row : rows) EXPECT_EQ(environment::FromCodePage1252(row.Text), row.Wide) << row.What;
}
