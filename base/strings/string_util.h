#pragma once

// Text conversions and small text helpers shared by every layer of the launcher.
//
// Wide strings are std::wstring (UTF-32 on this platform) inside the program; files, JSON, HTTP
// and every library boundary carry UTF-8 byte strings. These functions are the one bridge between
// the two. None of them throws and none keeps state: invalid input becomes U+FFFD, never a crash.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Code pages the conversions accept. The system ("ANSI") code page is UTF-8 on this platform.
inline constexpr unsigned kCodePageAcp = 0;
inline constexpr unsigned kCodePageUtf8 = 65001;

// UTF-8 to wide. Malformed sequences become U+FFFD (one per maximal invalid subpart). The whole
// view is converted, embedded NULs included; a plain C string stops at its NUL as usual.
// `out` is emptied first. Returns true: valid or not, UTF-8 always converts.
bool Utf8ToWide(std::string_view text, std::wstring& out);
std::wstring Utf8ToWide(std::string_view text);
// A null pointer converts as an empty text.
bool Utf8ToWide(const char* text, std::wstring& out);
std::wstring Utf8ToWide(const char* text);

// Appends one code point as UTF-8; a surrogate or a value above U+10FFFF becomes U+FFFD.
void AppendUtf8(char32_t c, std::string& out);

// Wide to UTF-8. Surrogate code points and values above U+10FFFF become U+FFFD; a high surrogate
// directly followed by a low one is joined into the character they stand for.
bool WideToUtf8(std::wstring_view text, std::string& out);
std::string WideToUtf8(std::wstring_view text);
bool WideToUtf8(const wchar_t* text, std::string& out);
std::string WideToUtf8(const wchar_t* text);

// UTF-16 code units (the game's records) to wide and back. A lone surrogate becomes U+FFFD;
// characters above U+FFFF become surrogate pairs.
std::wstring Utf16ToWide(std::u16string_view text);
std::u16string WideToUtf16(std::wstring_view text);

// Conversions with an explicit code page (kCodePageUtf8 or kCodePageAcp). The whole string is
// converted, embedded NULs included. Returns false, with `out` empty, for a code page this
// platform cannot convert.
bool MultiByteToWide(std::string_view text, std::wstring& out, unsigned code_page);
bool WideToMultiByte(std::wstring_view text, std::string& out, unsigned code_page);

// printf-style formatting for formats written in the code (never for texts from language files
// or servers: those go through FormatText in data_format.h). Use %ls for wide text arguments.
// A text that cannot be formatted (an encoding error) or is longer than kMaxFormatLength
// characters appends nothing.
inline constexpr std::size_t kMaxFormatLength = 33554431;
std::wstring FormatWide(const wchar_t* format, ...);
void AppendFormatWideV(const wchar_t* format, va_list args, std::wstring& out);
// The same for narrow (UTF-8) text; kMaxFormatLength counts bytes here.
std::string FormatNarrow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendFormatNarrowV(const char* format, va_list args, std::string& out);

// The tokens of `text` separated by runs of any of `delimiters`; empty tokens never appear.
std::vector<std::wstring> SplitWide(std::wstring_view text, std::wstring_view delimiters);

// Replaces every occurrence of `from` in `text`, left to right, never re-searching replaced
// text. Returns the number of replacements; an empty `from` replaces nothing.
std::size_t ReplaceAll(std::string_view from, std::string_view to, std::string& text);
std::size_t ReplaceAllWide(std::wstring_view from, std::wstring_view to, std::wstring& text);

// Removes trailing blanks and control characters below 30 (codes 30 and 31 stay).
std::wstring& TrimRightWide(std::wstring& text);
// The same rule at the front.
std::wstring& TrimLeftWide(std::wstring& text);

// Every "/" becomes "\", then each pair "\\" becomes one "\" (runs are halved, not collapsed).
// This is the launcher's canonical path text; ToFsPath turns it into a name the file system
// takes.
std::wstring NormalizeSlashes(std::wstring_view path);

// The UTF-8 file-system name of a wide path, with every "\" turned into "/". Every file the
// launcher opens by a wide name goes through here.
std::string ToFsPath(std::wstring_view path);
