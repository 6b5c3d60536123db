#include "d10/dump_rules.h"

#include "d10/dump_file.h"
#include "d10/message.h"
#include "d10/wording.h"

namespace d10 {

namespace {

// The checksum test the dump saver makes: the bytes from the address to
// the checksum byte sum to a multiple of 128, and there is such a byte.
bool checksum_right(const std::string& message) {
    if (message.size() < 7) return false;
    unsigned sum = 0;
    for (std::size_t i = HEAD_BYTES; i + 1 < message.size(); ++i)
        sum += static_cast<std::uint8_t>(message[i]);
    return sum % 128 == 0;
}

}  // namespace

DumpRules::Verdict DumpRules::refuse(Verdict verdict, std::string why) {
    verdict_ = verdict;
    why_ = std::move(why);
    return verdict_;
}

DumpRules::Verdict DumpRules::take(std::uint8_t byte) {
    if (verdict_ != Verdict::reading) return verdict_;
    const std::size_t offset = taken_++;
    if (!inside_) {
        // Bytes outside messages are passed over.
        if (byte == EXCLUSIVE) {
            inside_ = true;
            start_ = offset;
            current_.assign(1, static_cast<char>(byte));
            ++message_;
        }
        return verdict_;
    }
    if (current_.size() + 1 > MAX_MESSAGE_BYTES)
        return refuse(Verdict::too_long,
                      sentence("message %d at byte offset %zu is longer than %zu bytes", message_,
                               start_, MAX_MESSAGE_BYTES));
    current_ += static_cast<char>(byte);
    // A second F0 is part of the message, which runs to its F7.
    if (byte != END_OF_EXCLUSIVE) return verdict_;
    inside_ = false;
    const int command = current_.size() > 4 ? static_cast<std::uint8_t>(current_[4]) : -1;
    if (message_ == 1 && command != WSD)
        return refuse(Verdict::not_read,
                      sentence("message %d at byte offset %zu is no WSD message, with which a "
                               "dump begins",
                               message_, start_));
    if (command == DAT && !checksum_right(current_))
        return refuse(Verdict::not_read,
                      sentence("message %d at byte offset %zu, a DAT message, has a wrong checksum",
                               message_, start_));
    if (command == EOD) verdict_ = Verdict::whole;
    return verdict_;
}

DumpRules::Verdict DumpRules::end_of_file() {
    if (verdict_ != Verdict::reading) return verdict_;
    if (inside_)
        return refuse(Verdict::before_eod,
                      sentence("message %d at byte offset %zu is cut off by the end of the file",
                               message_, start_));
    return refuse(Verdict::before_eod,
                  sentence(plural(static_cast<unsigned long>(message_),
                                  wording("the file ends at byte offset %zu after %d message, "
                                          "without an EOD message"),
                                  wording("the file ends at byte offset %zu after %d messages, "
                                          "without an EOD message")),
                           taken_, message_));
}

}  // namespace d10
