#pragma once
// One line of the activity log: a text and the time it was added.
#include <chrono>
#include <string>

namespace vantrel {

class Activity {
public:
    using Time = std::chrono::system_clock::time_point;
    Activity() = default;
    Activity(std::string message, Time when) : message_(std::move(message)), when_(when) {}

    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    Time when() const { return when_; }
    void setWhen(Time when) { when_ = when; }

private:
    std::string message_;
    Time when_{};
};

}  // namespace vantrel
