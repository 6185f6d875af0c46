// A data set parsed in JavaScript (dicom-parser's DataSet behind a small
// adapter object, web/dicom_source.js) as the display core's
// AttributeSource, so that ReadDisplayAttributes applies the same checks,
// warnings and rules in the browser as in quelix.
#pragma once

#include <emscripten/val.h>

#include <map>
#include <memory>

#include "attribute_source.h"

namespace quelix::web {

class JsAttributeSource final : public AttributeSource {
  public:
    // adapter: an object with has, text, multiplicity, unsigned16,
    // signed16, words, items and item(tag, index) (another adapter).
    explicit JsAttributeSource(emscripten::val adapter) : adapter_(std::move(adapter)) {}

    bool Has(uint32_t tag) const override;
    std::string Text(uint32_t tag, unsigned long pos) const override;
    unsigned long Multiplicity(uint32_t tag) const override;
    std::optional<uint16_t> Unsigned16(uint32_t tag, unsigned long pos) const override;
    std::optional<int16_t> Signed16(uint32_t tag, unsigned long pos) const override;
    std::optional<std::vector<uint16_t>> Words(uint32_t tag) const override;
    // From the adapter's bytes(tag) where it has one (a Uint8Array or null).
    std::optional<std::vector<uint8_t>> Bytes(uint32_t tag) const override;
    size_t Items(uint32_t sequence) const override;
    const AttributeSource *Item(uint32_t sequence, size_t index) const override;

  private:
    emscripten::val adapter_;
    // The items handed out, kept for as long as this data set lives.
    mutable std::map<std::pair<uint32_t, size_t>, std::unique_ptr<JsAttributeSource>> items_;
};

}  // namespace quelix::web
