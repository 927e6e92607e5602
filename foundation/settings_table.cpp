// The run-time key tables: the settings text parser and the writer of quorvane.cfg. Both work
// in the C numeric locale whatever the user's locale is.
#include "foundation/settings.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "platform/files.h"

namespace {

// Turns settings text into stored values and stored values back into text. A SettingsTable copies
// the static rows into its own entries, but their targets still point to the shared settings, so
// what one table parses is seen by the others. Parse sets the cursor, then ReadKey and ReadValue
// cut out one pair at a time and ApplyValue stores it; either reader can raise malformed_, which
// makes Parse drop the rest of that line. FormatSavedKeys reads the same targets for WriteFile, so
// the file gets whatever the live settings hold at that moment.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive in ASCII only, so that no locale changes which key matches.
bool SameTextNoCase(const char* a, const char* b) {
    // The loop ends at the shorter text's end, so the final comparison is true only if both ended
    // together: ip does not match ipx.
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

// A name of 32 characters or more leaves the entry's name empty, so its key could not be matched;
// 31 is the most that fits.
void CopyName(char (&dst)[32], const char* name) {
    std::memset(dst, 0, sizeof dst);
    if (std::strlen(name) < sizeof dst) std::strcpy(dst, name);
}

// Leading sign, then digits up to the first other character; no digits gives 0. The value
// saturates far outside any key's range instead of overflowing.
int64_t ParseSaturatingInteger(const char* s) {
    // The limit leaves room for one more digit: the largest result is just under 11 * 10^12, well
    // within 64 bits.
    constexpr int64_t kLimit = int64_t{1} << 40;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < kLimit) v = v * 10 + (*s - '0');
    return negative ? -v : v;
}

// Created once and kept for the whole run. Passing it to strtod_l leaves the process locale alone.
locale_t CNumericLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// A decimal number read in the C locale; nothing readable (or not a number) gives 0.
double ParseDecimal(const char* s) {
    const double v = strtod_l(s, nullptr, CNumericLocale());
    // A NaN compares false with both limits and would pass through Clamp unchanged. Infinity needs
    // no such care, as Clamp turns it into a limit.
    return std::isnan(v) ? 0.0 : v;
}

// The targets lie in a packed block and may be unaligned.
template <typename T>
T LoadTarget(const T* target) {
    T v;
    std::memcpy(&v, target, sizeof v);
    return v;
}
template <typename T>
void StoreTarget(T* target, T v) {
    std::memcpy(target, &v, sizeof v);
}

template <typename T>
T Clamp(T v, T lo, T hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// The named value of an entry matching the text, if any.
template <typename T>
bool FindNamedValue(const BasicSettingEntry<T>& e, const char* text, int32_t* value) {
    // `value` is written only on a match, so the caller must look at the result first.
    for (int32_t i = 0; i < e.namedCount; ++i) {
        if (SameTextNoCase(e.valueNames[i], text)) {
            *value = e.namedValues[i];
            return true;
        }
    }
    return false;
}

// A null result tells the caller to write the number itself.
template <typename T>
const char* NameOfValue(const BasicSettingEntry<T>& e, int32_t value) {
    for (int32_t i = 0; i < e.namedCount; ++i)
        if (e.namedValues[i] == value) return e.valueNames[i];
    return nullptr;
}

// The format has no escape, so the value must not hold a quote or a line end. Values that came
// through ReadValue contain neither. An empty value needs the quotes, or the next line's key would
// be read as its value.
void AppendLine(std::string& out, const char* key, std::string_view value, bool quoted) {
    out += key;
    out += ' ';
    if (quoted) out += '"';
    out += value;
    if (quoted) out += '"';
    out += '\n';
}

// "%f": six decimals, and always a point whatever the locale.
std::string FormatFixed6(float v) {
    // The longest float has 39 digits before the point, so with sign, point and six decimals it
    // needs 47 characters and the conversion cannot run out of room. to_chars adds no terminating
    // zero, hence the end pointer.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

}  // namespace

SettingsTable::SettingsTable() {
    const SettingDef* ints = IntegerSettingDefs(&intCount_);
    ints_ = std::make_unique<SettingEntry[]>(static_cast<size_t>(intCount_));
    for (int i = 0; i < intCount_; ++i) {
        SettingEntry& e = ints_[i];
        e.quote = ints[i].quote;
        CopyName(e.name, ints[i].name);
        e.saved = ints[i].saved;
        e.maximum = ints[i].maximum;
        e.minimum = ints[i].minimum;
        e.target = ints[i].target;
        e.namedCount = ints[i].namedCount;
        e.namedValues = ints[i].namedValues;
        e.valueNames = ints[i].valueNames;
    }
    const FloatSettingDef* floats = FloatSettingDefs(&floatCount_);
    floats_ = std::make_unique<FloatSettingEntry[]>(static_cast<size_t>(floatCount_));
    for (int i = 0; i < floatCount_; ++i) {
        FloatSettingEntry& e = floats_[i];
        e.quote = floats[i].quote;
        CopyName(e.name, floats[i].name);
        e.saved = floats[i].saved;
        e.maximum = floats[i].maximum;
        e.minimum = floats[i].minimum;
        e.target = floats[i].target;
        e.namedCount = floats[i].namedCount;
        e.namedValues = floats[i].namedValues;
        e.valueNames = floats[i].valueNames;
    }
    const StringSettingDef* strings = StringSettingDefs(&stringCount_);
    strings_ = std::make_unique<StringSettingEntry[]>(static_cast<size_t>(stringCount_));
    for (int i = 0; i < stringCount_; ++i) {
        StringSettingEntry& e = strings_[i];
        e.quote = strings[i].quote;
        CopyName(e.name, strings[i].name);
        e.saved = strings[i].saved;
        e.maxLength = static_cast<uint32_t>(strings[i].maxLength);
        e.target = strings[i].target;
    }
}

SettingsTable::~SettingsTable() = default;

// Stops on the line end without taking it; the next ReadKey skips it as a blank. If the bad token
// ended its line, nothing more is lost.
void SettingsTable::SkipLine() {
    while (cursor_ < end_ && *cursor_ != '\n') ++cursor_;
}

// Skips white space and plus signs, then takes the key up to the next white space. A key longer
// than kSettingKeyMax marks the pair malformed. False at the end of the text.
bool SettingsTable::ReadKey(char* buffer) {
    while (cursor_ < end_ && (IsBlank(*cursor_) || *cursor_ == '+')) ++cursor_;
    if (cursor_ >= end_) return false;
    size_t n = 0;
    while (cursor_ < end_ && !IsBlank(*cursor_)) {
        if (*cursor_ == '\0') malformed_ = true;  // binary junk, not a key
        // Characters beyond the limit are counted but not stored, so the buffer needs
        // kSettingKeyMax + 1 bytes and the length check below still sees the excess.
        if (n < kSettingKeyMax) buffer[n] = *cursor_;
        ++n;
        ++cursor_;
    }
    if (n > kSettingKeyMax) malformed_ = true;
    if (malformed_) n = 0;
    buffer[n] = '\0';
    return true;
}

// The blanks skipped first include line ends, so a value may stand on the line after its key.
// False means the text ended before a value began.
bool SettingsTable::ReadValue(char* buffer) {
    while (cursor_ < end_ && IsBlank(*cursor_)) ++cursor_;
    if (cursor_ >= end_) return false;
    size_t n = 0;
    auto put = [&](char c) {
        if (c == '\0') malformed_ = true;  // a zero byte would cut the value short
        if (n < kSettingValueMax) buffer[n] = c;
        ++n;
    };
    if (*cursor_ == '"') {
        // A quoted value runs to the closing quote on the same line, which must end the token.
        ++cursor_;
        while (cursor_ < end_ && *cursor_ != '"' && *cursor_ != '\n') put(*cursor_++);
        if (cursor_ >= end_ || *cursor_ != '"') {
            malformed_ = true;
        } else {
            ++cursor_;
            if (cursor_ < end_ && !IsBlank(*cursor_)) malformed_ = true;
        }
    } else {
        while (cursor_ < end_ && !IsBlank(*cursor_)) {
            if (*cursor_ == '"') malformed_ = true;
            put(*cursor_++);
        }
    }
    if (n > kSettingValueMax) malformed_ = true;
    if (malformed_) n = 0;
    buffer[n] = '\0';
    return true;
}

// Tries a name first, then a number. An unknown key matches no entry and is ignored without a
// report.
void SettingsTable::ApplyValue(const char* key, const char* value) {
    for (int i = 0; i < intCount_; ++i) {
        const SettingEntry& e = ints_[i];
        if (!SameTextNoCase(e.name, key)) continue;
        int32_t named = 0;
        if (FindNamedValue(e, value, &named)) {
            StoreTarget(e.target, named);
        } else {
            const int64_t v = ParseSaturatingInteger(value);
            // Clamped in 64 bits before narrowing: 4294967297 for net_game_port gives 65535, where
            // a direct cast would give 1.
            StoreTarget(e.target, static_cast<int32_t>(Clamp<int64_t>(v, e.minimum, e.maximum)));
        }
        break;
    }
    for (int i = 0; i < floatCount_; ++i) {
        const FloatSettingEntry& e = floats_[i];
        if (!SameTextNoCase(e.name, key)) continue;
        int32_t named = 0;
        if (FindNamedValue(e, value, &named)) {
            StoreTarget(e.target, static_cast<float>(named));
        } else {
            const double v = ParseDecimal(value);
            StoreTarget(e.target, static_cast<float>(Clamp<double>(v, e.minimum, e.maximum)));
        }
        break;
    }
    for (int i = 0; i < stringCount_; ++i) {
        const StringSettingEntry& e = strings_[i];
        if (!SameTextNoCase(e.name, key)) continue;
        const size_t len = std::strlen(value);
        // A text that is too long is not cut; the old value stays. The extra byte copies the
        // terminator.
        if (len <= e.maxLength) std::memcpy(e.target, value, len + 1);
        break;
    }
}

// Later pairs overwrite earlier ones. The text needs no terminating zero, and the result is true
// even if pairs were dropped.
bool SettingsTable::Parse(std::string_view text) {
    cursor_ = text.data();
    end_ = text.data() + text.size();
    char key[kSettingKeyMax + 1];
    char value[kSettingValueMax + 1];
    for (;;) {
        // Cleared for each pair, so one bad line does not spoil the next.
        malformed_ = false;
        if (!ReadKey(key)) break;
        if (malformed_) {
            SkipLine();
            continue;
        }
        if (!ReadValue(value)) break;
        if (malformed_) {
            SkipLine();
            continue;
        }
        ApplyValue(key, value);
    }
    // The text belongs to the caller, so no pointer into it is kept.
    cursor_ = end_ = nullptr;
    return true;
}

// If the file cannot be read the settings stay unchanged and the result is 0; an empty file gives
// 1.
int SettingsTable::ReadFile(const char* fileName) {
    const auto data = plat::ReadWholeFile(plat::UserPath(fileName));
    if (!data) return 0;
    Parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    return 1;
}

std::string SettingsTable::FormatSavedKeys() const {
    std::string out;
    for (int i = 0; i < intCount_; ++i) {
        const SettingEntry& e = ints_[i];
        if (!e.saved) continue;
        if (const char* name = NameOfValue(e, LoadTarget(e.target)))
            AppendLine(out, e.name, name, e.quote);
        else
            AppendLine(out, e.name, std::to_string(LoadTarget(e.target)), e.quote);
    }
    for (int i = 0; i < floatCount_; ++i) {
        const FloatSettingEntry& e = floats_[i];
        if (e.saved) AppendLine(out, e.name, FormatFixed6(LoadTarget(e.target)), e.quote);
    }
    for (int i = 0; i < stringCount_; ++i) {
        const StringSettingEntry& e = strings_[i];
        // The length is bounded by maxLength, so the read stays inside the target even without a
        // terminator.
        if (e.saved) AppendLine(out, e.name, std::string_view(e.target, strnlen(e.target, e.maxLength)), e.quote);
    }
    return out;
}

// WriteSettingsAtExit must therefore put the save image into the live block before this call and
// restore it afterwards.
bool SettingsTable::WriteFile(const char* fileName) {
    const std::string text = FormatSavedKeys();
    return plat::WriteFileAtomic(plat::UserPath(fileName), text.data(), text.size());
}
