/*
 * Checks the parser that turns a text such as "active_sensing,auto_dump_ms=0" into the settings of
 * the simulated unit. Items are separated by commas, and each is a key with a value or, for a
 * switch, the key alone. The parser fills the settings it is given and returns true, or returns
 * false with an error that names the item. The tests cover the defaults, the kinds of value and
 * the refusals.
 */
#include <gtest/gtest.h>

#include <string>

#include "synth/settings.h"

using namespace synth;

namespace {

TEST(SimSettings, AnEmptyStringKeepsTheDefaults) {
    SynthSettings settings;
    std::string error;
    ASSERT_TRUE(parse_synth_settings("", settings, error));
    EXPECT_EQ(settings.unit_device_id, 0x10);
    EXPECT_EQ(settings.auto_dump_ms, 1000u);
    EXPECT_FALSE(settings.active_sensing);
    EXPECT_FALSE(settings.interface_power_on);
}

TEST(SimSettings, ItemsSetTheirMembers) {
    SynthSettings settings;
    std::string error;
    // A switch without a value is on, and "1" and "off" are values for it too. Numbers may be
    // decimal or, with 0x, hexadecimal, and the comma at the very end is allowed.
    ASSERT_TRUE(parse_synth_settings(
        "active_sensing,interface_power_on=1,auto_dump_ms=0,unit_device_id=0x11,"
        "reply_delay_ms=12,load_err_message=3,load_err_times=2,answer_device_id=0x1F,"
        "answer_traffic=exclusive,ignore_write_address=070125,dump_lose_f7=7,"
        "to_synth_loss=0.01,from_synth_duplicate=1,noise_seed=42,dump_stray_bytes=off,",
        settings, error))
        << error;
    EXPECT_TRUE(settings.active_sensing);
    EXPECT_TRUE(settings.interface_power_on);
    EXPECT_EQ(settings.auto_dump_ms, 0u);
    EXPECT_EQ(settings.unit_device_id, 0x11);
    EXPECT_EQ(settings.reply_delay_ms, 12u);
    EXPECT_EQ(settings.load_err_message, 3u);
    EXPECT_EQ(settings.load_err_times, 2u);
    EXPECT_EQ(settings.answer_device_id, std::optional<std::uint8_t>(0x1F));
    EXPECT_EQ(settings.answer_traffic, AnswerTraffic::exclusive);
    // Six hexadecimal digits are three address bytes: 07 01 25 gives 7 * 16384 + 1 * 128 + 37,
    // which is 114853.
    EXPECT_EQ(settings.ignore_write_address, std::optional<std::uint32_t>(7 * 16384 + 128 + 0x25));
    EXPECT_EQ(settings.dump_lose_f7, 7u);
    EXPECT_DOUBLE_EQ(settings.to_synth_noise.loss, 0.01);
    EXPECT_DOUBLE_EQ(settings.from_synth_noise.duplicate, 1.0);
    EXPECT_EQ(settings.to_synth_noise.seed, 42u);
    // One seed serves both directions, with 1 added for the second, so the two cables do not get
    // the same run of faults.
    EXPECT_EQ(settings.from_synth_noise.seed, 43u);
    EXPECT_FALSE(settings.dump_stray_bytes);
}

TEST(SimSettings, AnUnknownKeyOrBadValueIsRefusedByNameAndChangesNothing) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Many values are just out of range or nearly right. A reply has 6 bytes, counted from 0, so
    // there is no byte 6; in 058000 the middle byte is above 7F; a rate may be 1 but not 1.5; and
    // 0 is refused as a reply timeout, though auto_dump_ms takes it.
    const Case cases[] = {
        {"active_sensing,colour=blue", "unknown setting \"colour\""},
        {"reply_delay_ms", "setting \"reply_delay_ms\" needs a value"},
        {"reply_delay_ms=soon", "bad value \"soon\" for setting \"reply_delay_ms\""},
        {"reply_delay_ms=-1", "bad value \"-1\" for setting \"reply_delay_ms\""},
        {"reply_delay_ms=5ms", "bad value \"5ms\" for setting \"reply_delay_ms\""},
        {"unit_device_id=0x20", "bad value \"0x20\" for setting \"unit_device_id\""},
        {"answer_device_id=0x80", "bad value \"0x80\" for setting \"answer_device_id\""},
        {"active_sensing=maybe", "bad value \"maybe\" for setting \"active_sensing\""},
        {"to_synth_loss=1.5", "bad value \"1.5\" for setting \"to_synth_loss\""},
        {"lose_reply_byte=6", "bad value \"6\" for setting \"lose_reply_byte\""},
        {"ignore_write_address=058000",
         "bad value \"058000\" for setting \"ignore_write_address\""},
        {"ignore_write_address=0500", "bad value \"0500\" for setting \"ignore_write_address\""},
        {"answer_traffic=noise", "bad value \"noise\" for setting \"answer_traffic\""},
        {"dump_reply_timeout_ms=0", "bad value \"0\" for setting \"dump_reply_timeout_ms\""},
        {"=3", "unknown setting \"\""},
    };
    for (const Case& c : cases) {
        SynthSettings settings;
        std::string error;
        EXPECT_FALSE(parse_synth_settings(c.text, settings, error)) << c.text;
        EXPECT_EQ(error, c.error);
        // In the first case active_sensing is valid and comes before the unknown key, yet it must
        // not be kept: the text is taken as a whole or not at all.
        EXPECT_FALSE(settings.active_sensing) << c.text;
    }
}

}  // namespace
