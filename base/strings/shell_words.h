#pragma once

#include <string>
#include <string_view>
#include <vector>

// The words of |text| as a POSIX shell splits a command line, without expanding anything: blanks
// (space, tab, newline) separate words; a backslash keeps the next character as it is (a
// backslash before a newline joins the lines); single quotes keep everything up to the next
// single quote; double quotes keep everything up to the next unescaped double quote, where a
// backslash escapes only '$', '`', '"', '\' and a newline. Every other character ($, *, ~, #, ...)
// stands for itself, and quotes that hold nothing still make a word: '' is one empty word.
// So "'/opt/Proton 8.0/files/bin/wine' --quiet" is two words.
//
// False, with |words| emptied and |error| (when given) saying why, for a text no shell could
// split: a quote left open, or a backslash at its very end.
bool SplitShellWords(std::string_view text, std::vector<std::string>* words,
                     std::string* error = nullptr);
