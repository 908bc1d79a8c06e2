// Fuzz target: the "More:" text of the phrase lengths.
#include <cstdint>
#include <string_view>

#include "counting/phrase_length_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<kestrium::LengthEntryError> errors;
    // The length entries stay fixed so only the "More:" text varies; reading each error's message
    // and the counted lengths exercises the code that builds them.
    const auto set = kestrium::buildPhraseLengthSet({"2", "19"}, text, &errors);
    for (const auto& e : errors) (void)e.message();
    (void)set.countedLengths();
    return 0;
}
