#include "memcomp/source.h"

#include "d10/dump_file.h"
#include "d10/message.h"

namespace memcomp {

namespace {

std::string at_offset(std::size_t offset, const std::string& what) {
    return "byte " + std::to_string(offset) + ": " + what;
}

}  // namespace

bool load_source(const std::string& path, Source& source, std::string& error) {
    d10::Bytes bytes;
    if (!d10::read_file(path, bytes, error)) return false;
    const d10::SplitStream stream = d10::split_messages(bytes);
    // Bytes between messages are passed over, as memput passes them over;
    // anything else wrong with the stream refuses the file.
    for (const d10::StreamProblem& problem : stream.problems) {
        if (problem.what.find("outside any message") != std::string::npos) continue;
        error = at_offset(problem.offset, problem.what);
        return false;
    }
    for (const d10::FramedMessage& framed : stream.messages) {
        d10::Message message;
        const d10::ParseError parsed =
            d10::parse_message(framed.bytes.data(), framed.bytes.size(), message);
        // Another maker's message (a GM reset in a .syx) holds nothing of
        // this synthesizer's and is passed over.
        if (parsed == d10::ParseError::other_maker) continue;
        if (parsed != d10::ParseError::none) {
            error = at_offset(framed.offset, d10::parse_error_text(parsed));
            return false;
        }
        if (!message.roland_16h()) continue;
        if (!message.checksum_ok) {
            error = at_offset(framed.offset, "a message with a wrong checksum");
            return false;
        }
        if (message.command != d10::DT1 && message.command != d10::DAT) continue;
        if (!source.image.apply_dt1(message)) {
            error = at_offset(framed.offset, "data for an address outside the memory map");
            return false;
        }
        ++source.messages;
    }
    if (source.messages == 0) {
        error = "no data of the synthesizer's memory in the file";
        return false;
    }
    return true;
}

}  // namespace memcomp
