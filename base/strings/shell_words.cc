/*
 * Splits a command line in one pass. The current word collects plain, escaped and quoted pieces
 * until an unquoted blank or the end of the text closes it, so a'b c'd is the single word "ab cd".
 */
#include "base/strings/shell_words.h"

#include <utility>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters a backslash escapes inside double quotes; before any other it is kept.
bool EscapedInDoubleQuotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

// Emptying |words| keeps a caller from using the words split before the error.
bool Fail(std::vector<std::string>* words, std::string* error, const char* why) {
  words->clear();
  if (error) *error = why;
  return false;
}

}  // namespace

bool SplitShellWords(std::string_view text, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string word;
  // A word has begun: quotes that hold nothing make one too.
  bool inWord = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c)) {
      // Runs of blanks add no empty words, and the exchange leaves |word| empty for the next one.
      if (inWord) words->push_back(std::exchange(word, {}));
      inWord = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 == text.size()) return Fail(words, error, "it ends in a backslash");
      // A backslash before a newline joins the two lines.
      if (text[i + 1] != '\n') {
        word += text[i + 1];
        inWord = true;
      }
      i += 2;
    } else if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos)
        return Fail(words, error, "a single quote is not closed");
      word.append(text.substr(i + 1, close - i - 1));
      inWord = true;
      i = close + 1;
    } else if (c == '"') {
      // Set before any content is read, so a pair of quotes with nothing inside still counts as a
      // word.
      inWord = true;
      ++i;
      for (;;) {
        if (i == text.size()) return Fail(words, error, "a double quote is not closed");
        const char d = text[i];
        if (d == '"') break;
        // Before any other character the backslash is an ordinary one and both are kept. As the
        // very last character it is also kept, and the next round reports the open quote.
        if (d == '\\' && i + 1 < text.size() && EscapedInDoubleQuotes(text[i + 1])) {
          if (text[i + 1] != '\n') word += text[i + 1];
          i += 2;
          continue;
        }
        word += d;
        ++i;
      }
      ++i;
    } else {
      word += c;
      inWord = true;
      ++i;
    }
  }
  // The last word has no blank behind it to close it.
  if (inWord) words->push_back(std::move(word));
  return true;
}
