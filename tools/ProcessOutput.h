#pragma once
// What a long-running tool process's standard error says: the one reading shared by the Node
// proxy, the inspector and the SSH tunnel. The first row of the table that the text contains
// decides; "Entering interactive session." (connected) comes before every reason.
#include <optional>
#include <string_view>

namespace vantrel {

struct ProcessOutput {
    bool connected = false;
    // The termination reason the text gives (2-8), or nothing: keep reading.
    std::optional<int> reason;

    static ProcessOutput read(std::string_view text);
};

}  // namespace vantrel
