/*
 * Answers attribute lookups by calling methods of a JavaScript adapter object and converting the
 * results to C++ types. Null or undefined from the number and array methods becomes nullopt.
 * Sequence items are wrapped in sources of the same class, which items_ keeps and owns.
 */
#include "js_attribute_source.h"

#include <emscripten/bind.h>

namespace quelix::web {

using emscripten::val;

namespace {

// A number the adapter answered, or nullopt for null/undefined.
std::optional<double> NumberOf(const val &v) {
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return v.as<double>();
}

}  // namespace

bool JsAttributeSource::Has(uint32_t tag) const { return adapter_.call<bool>("has", tag); }

std::string JsAttributeSource::Text(uint32_t tag, unsigned long pos) const {
    // The position goes over as a double, so the adapter sees an ordinary JavaScript number.
    const val text = adapter_.call<val>("text", tag, static_cast<double>(pos));
    // An answer that is not a string gives empty text, so the caller cannot tell it from a value
    // that is empty.
    return text.isString() ? text.as<std::string>() : std::string();
}

unsigned long JsAttributeSource::Multiplicity(uint32_t tag) const {
    return adapter_.call<unsigned long>("multiplicity", tag);
}

std::optional<uint16_t> JsAttributeSource::Unsigned16(uint32_t tag, unsigned long pos) const {
    const auto v = NumberOf(adapter_.call<val>("unsigned16", tag, static_cast<double>(pos)));
    if (!v) return std::nullopt;
    // The adapter must answer within 0..65535, since C++ leaves the conversion of a double outside
    // that range undefined.
    return static_cast<uint16_t>(*v);
}

std::optional<int16_t> JsAttributeSource::Signed16(uint32_t tag, unsigned long pos) const {
    const auto v = NumberOf(adapter_.call<val>("signed16", tag, static_cast<double>(pos)));
    if (!v) return std::nullopt;
    return static_cast<int16_t>(*v);
}

std::optional<std::vector<uint16_t>> JsAttributeSource::Words(uint32_t tag) const {
    const val words = adapter_.call<val>("words", tag);
    if (words.isNull() || words.isUndefined()) return std::nullopt;
    return emscripten::convertJSArrayToNumberVector<uint16_t>(words);
}

std::optional<std::vector<uint8_t>> JsAttributeSource::Bytes(uint32_t tag) const {
    // An adapter may lack this method; calling it then would throw in JavaScript.
    if (adapter_["bytes"].isUndefined()) return std::nullopt;
    const val bytes = adapter_.call<val>("bytes", tag);
    if (bytes.isNull() || bytes.isUndefined()) return std::nullopt;
    return emscripten::convertJSArrayToNumberVector<uint8_t>(bytes);
}

size_t JsAttributeSource::Items(uint32_t sequence) const {
    return adapter_.call<size_t>("items", sequence);
}

const AttributeSource *JsAttributeSource::Item(uint32_t sequence, size_t index) const {
    const auto key = std::make_pair(sequence, index);
    if (const auto found = items_.find(key); found != items_.end()) return found->second.get();
    val adapter = adapter_.call<val>("item", sequence, static_cast<double>(index));
    // Creates the entry before the null test, so a missing item is remembered as a null pointer
    // and the adapter is not asked again. The returned pointer belongs to items_ and must not be
    // deleted by the caller.
    auto &item = items_[key];
    if (!adapter.isNull()) item = std::make_unique<JsAttributeSource>(std::move(adapter));
    return item.get();  // null: no such item
}

}  // namespace quelix::web
