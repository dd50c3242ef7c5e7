#pragma once

// INI text files: the configuration files and the panel settings file.
//
// An INI object is an ordered list of sections, each an ordered list of tagged items. Callers create
// one, put values or read a file, get values or write a file, and dispose of it, all inside one
// operation. Nothing here throws out of the Ini_ functions (except Ini_WriteToBytes, see there) and
// nothing opens a dialog: results are returned as codes and the caller decides.
//
// Text is 8-bit: bytes 128-255 pass through untouched. Section and tag lookups are case-insensitive
// for ASCII letters and ignore leading and trailing white space; the first occurrence of a name wins.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace config {

struct IniObject;
using IniText = IniObject*;

// Error codes. Only their sign is part of the contract: Get returns 1 found, 0 missing, < 0 error;
// Put, read and write return 0 on success and < 0 on error.
inline constexpr int kIniErrInvalidArgument = -1; // no object, unusable name or tag, buffer size < 1
inline constexpr int kIniErrOutOfMemory = -2;
inline constexpr int kIniErrNotConvertible = -3; // the value is not a number of the asked type
inline constexpr int kIniErrCannotOpen = -4;     // the file cannot be opened for reading
inline constexpr int kIniErrRead = -5;           // reading the file failed part-way
inline constexpr int kIniErrWrite = -6;          // writing, syncing or replacing the target failed

// A new, empty object, or nullptr when memory runs out. Sections and items always keep the order in
// which they were first put or read; `sorting` is accepted for the familiar call shape and ignored
// (the program always passes 0).
IniText Ini_New(int sorting);

// Frees the object and everything in it. nullptr is allowed.
void Ini_Dispose(IniText ini);

// Put operations: create the section at the end when it does not exist; replace every item of the tag
// (case-insensitive) by the new one, which takes the place of the first of them; otherwise append.
// Section names and tags are stored without surrounding white space. Refused (kIniErrInvalidArgument):
// an empty name or tag, a line end or NUL in either, a section line longer than a file line, and tags
// that the reader would not give back: containing "=", starting with "[" or ";", ending in " Line"
// plus digits, or containing " Line" when the value is long enough to be split over several lines.
int Ini_PutString(IniText ini, std::string_view section, std::string_view tag, std::string_view text);
int Ini_PutInt(IniText ini, std::string_view section, std::string_view tag, std::int32_t value);
int Ini_PutDouble(IniText ini, std::string_view section, std::string_view tag, double value);

// The whole object in file layout (CR LF line ends, an empty line after every section). May throw
// std::bad_alloc; Ini_WriteToFile catches it.
std::string Ini_WriteToBytes(IniText ini);

// Writes through a temporary file in the target's directory, which replaces the target only once it
// is completely written and synced. On failure the temporary file is removed, the target stays as it
// was, and the result is negative.
int Ini_WriteToFile(IniText ini, std::string_view path);
// The same, with the reason of a failure in *error (the system's error code).
int Ini_WriteToFile(IniText ini, std::string_view path, std::error_code* error);

// Parse file bytes and append their sections to the object. On failure the object is left as it was.
int Ini_ReadFromBytes(IniText ini, std::string_view bytes);
int Ini_ReadFromFile(IniText ini, std::string_view path);

// `out` is set to "" first. When found: the raw value with its escapes undone, cut to bufferSize - 1
// bytes (the caller's field size including the terminator it would have had).
int Ini_GetStringIntoBuffer(IniText ini, std::string_view section, std::string_view tag, std::string& out,
                            int bufferSize);

// `out` is written only when the result is 1. A raw value of white space only counts as missing (0).
int Ini_GetInt(IniText ini, std::string_view section, std::string_view tag, std::int32_t& out);
int Ini_GetDouble(IniText ini, std::string_view section, std::string_view tag, double& out);

} // namespace config
