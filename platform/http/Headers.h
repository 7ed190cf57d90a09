#pragma once
// Header fields of an HTTP message: an ordered list of name and value, names compared
// ignoring ASCII case. `set` replaces the value of the first field with that name in place
// (dropping any later ones) or appends a new field; this is how reply headers are copied
// "over" the server's own.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::http {

class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    // The value of the first field with this name, or nothing.
    std::optional<std::string> get(std::string_view name) const;
    // Every value of the fields with this name, in order.
    std::vector<std::string> all(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }

    void set(std::string_view name, std::string_view value);
    // Appends without replacing (for repeated request fields).
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    // Sets each field of `other` over this list, in `other`'s order.
    void setAll(const Headers& other);

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    size_t size() const { return fields_.size(); }

private:
    std::vector<Field> fields_;
};

// True when a header name is an HTTP token and a value holds no control character other
// than a horizontal tab; fields that fail this are never written to a socket.
bool isSafeHeaderName(std::string_view name);
bool isSafeHeaderValue(std::string_view value);

// The Date header text, "Sun, 06 Nov 1994 08:49:37 GMT", with fixed English day and month
// names whatever the process locale.
std::string formatHttpDate(std::chrono::system_clock::time_point when);

}  // namespace vantrel::http
