/*
 * Parses one JSON text into a JsonValue by recursive descent, then offers lookups into the result.
 * A Reader moves a single cursor forward over the text: Document asks Value for the top value,
 * Value picks a parser by the first character, and Object and Array call Value again one level
 * deeper. A failure anywhere comes back as an empty optional through every level, without moving
 * the cursor back, so a Reader is good for one Document call. Member walks a path of keys through
 * the finished value, and TextAt and IntegerAt add a type check on top of it.
 */
#include "tools/pexa-fleet/engine/json_reader.h"

#include <charconv>

namespace pexa::fleet {
namespace {

using common::JsonArray;
using common::JsonObject;
using common::JsonValue;

// The top value has depth 0, so a value at depth 64 is still read and one at 65 is refused. The
// limit bounds the recursion, and with it the stack that a line of nothing but "[" could use.
constexpr int kDeepest = 64;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    auto value = Value(0);
    SkipSpace();
    // The whole text must be used up. This is also where "1.5" fails: Integer stops after "1" and
    // leaves ".5" over.
    if (!value || at_ != text_.size()) {
      return std::nullopt;
    }
    return value;
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Skips blanks before the character but consumes the character only on a match, so a caller can
  // try one and then another.
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Skips no blanks, because String uses it inside a string for the second half of a surrogate
  // pair. It does not look at what follows: "truex" passes here and fails at the next Take or at
  // Document's end check.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> Value(int depth) {
    // Checked before anything is read, so Object and Array only have to pass depth + 1.
    if (depth > kDeepest) {
      return std::nullopt;
    }
    SkipSpace();
    if (at_ >= text_.size()) {
      return std::nullopt;
    }
    switch (text_[at_]) {
      case '{':
        return Object(depth);
      case '[':
        return Array(depth);
      case '"': {
        auto text = String();
        return text ? std::optional<JsonValue>(std::move(*text)) : std::nullopt;
      }
      case 't':
        return Word("true") ? std::optional<JsonValue>(true) : std::nullopt;
      case 'f':
        return Word("false") ? std::optional<JsonValue>(false) : std::nullopt;
      case 'n':
        return Word("null") ? std::optional<JsonValue>(nullptr) : std::nullopt;
      default:
        // Whatever starts no other kind of value ends up here, and Integer refuses it if it finds
        // no digits.
        return Integer();
    }
  }

  std::optional<JsonValue> Object(int depth) {
    ++at_;
    JsonObject object;
    // The empty object is settled before the loop, which from then on demands a key after each
    // comma. That is why {"a":1,} fails: String finds "}" where a quote must be.
    if (Take('}')) {
      return object;
    }
    do {
      // String expects its quote exactly at the cursor, so blanks before a key have to go first.
      SkipSpace();
      auto key = String();
      if (!key || !Take(':')) {
        return std::nullopt;
      }
      auto value = Value(depth + 1);
      if (!value) {
        return std::nullopt;
      }
      object.Set(*key, std::move(*value));
    } while (Take(','));
    return Take('}') ? std::optional<JsonValue>(std::move(object)) : std::nullopt;
  }

  std::optional<JsonValue> Array(int depth) {
    ++at_;
    JsonArray array;
    // As in Object, only an empty array may close here. In "[1,]" the loop calls Value on "]",
    // which Integer refuses.
    if (Take(']')) {
      return array;
    }
    do {
      auto value = Value(depth + 1);
      if (!value) {
        return std::nullopt;
      }
      array.push_back(std::move(*value));
    } while (Take(','));
    return Take(']') ? std::optional<JsonValue>(std::move(array)) : std::nullopt;
  }

  // Marks off the sign and digits first, then has from_chars convert exactly that span. A lone "-"
  // has no digits and fails, and 9223372036854775808, one more than int64 holds, fails as out of
  // range instead of wrapping.
  std::optional<JsonValue> Integer() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') {
      ++at_;
    }
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      ++at_;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, number);
    if (error != std::errc() || end != text_.data() + at_ || at_ == start) {
      return std::nullopt;
    }
    return JsonValue(number);
  }

  std::optional<unsigned> Hex4() {
    if (at_ + 4 > text_.size()) {
      return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
    if (error != std::errc() || end != text_.data() + at_ + 4) {
      return std::nullopt;
    }
    at_ += 4;
    return value;
  }

  // Writes one code point in one to four bytes, six bits in each byte after the first. For 0x20AC
  // the three-byte branch gives E2 82 AC. String has already ruled out lone surrogates.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::string> String() {
    if (at_ >= text_.size() || text_[at_] != '"') {
      return std::nullopt;
    }
    ++at_;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        // Raw bytes are copied unchecked below, so the finished string is validated as a whole
        // here, once its closing quote is found.
        return common::IsValidUtf8(out) ? std::optional(std::move(out)) : std::nullopt;
      }
      // The cast matters where char is signed: bytes of 0x80 and above would be negative there and
      // be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return std::nullopt;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) {
        return std::nullopt;
      }
      const char escaped = text_[at_++];
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          out += escaped;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto code = Hex4();
          if (!code) {
            return std::nullopt;
          }
          if (*code >= 0xD800 && *code < 0xDC00) {
            // A high surrogate must be followed by its low one.
            if (!Word("\\u")) {
              return std::nullopt;
            }
            const auto low = Hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) {
              return std::nullopt;
            }
            code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*code >= 0xDC00 && *code < 0xE000) {
            // A low surrogate with no high one before it stands for no character.
            return std::nullopt;
          }
          AppendUtf8(out, *code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

  // Only a view: the caller's text must outlive the Reader.
  std::string_view text_;
  // Never passes text_.size(), which Word relies on, since substr throws for a start beyond the
  // end.
  std::size_t at_ = 0;
};

}  // namespace

std::optional<common::JsonValue> ReadJson(std::string_view text) {
  return Reader(text).Document();
}

// The pointer leads into `value` and lasts only as long as that does, so it must not be kept from
// a temporary. An empty path gives `value` itself.
const common::JsonValue* Member(const common::JsonValue& value,
                                std::initializer_list<std::string_view> path) {
  const JsonValue* at = &value;
  for (const std::string_view key : path) {
    const auto* object = std::get_if<JsonObject>(&at->Get());
    if (object == nullptr) {
      return nullptr;
    }
    at = object->Find(key);
    if (at == nullptr) {
      return nullptr;
    }
  }
  return at;
}

// Returns a copy, so unlike Member's pointer the text may outlive `value`. A missing member and
// one of another type look the same to the caller.
std::optional<std::string> TextAt(const common::JsonValue& value,
                                  std::initializer_list<std::string_view> path) {
  const JsonValue* member = Member(value, path);
  const auto* text = member != nullptr ? std::get_if<std::string>(&member->Get()) : nullptr;
  return text != nullptr ? std::optional(*text) : std::nullopt;
}

std::optional<std::int64_t> IntegerAt(const common::JsonValue& value,
                                      std::initializer_list<std::string_view> path) {
  const JsonValue* member = Member(value, path);
  const auto* number = member != nullptr ? std::get_if<std::int64_t>(&member->Get()) : nullptr;
  return number != nullptr ? std::optional(*number) : std::nullopt;
}

}  // namespace pexa::fleet
