#include "synth/factory.h"

#include <initializer_list>
#include <string>

namespace synth {

namespace {

// xorshift32: small, and the same sequence on every platform.
class Generator {
  public:
    explicit Generator(std::uint32_t seed) : state_(seed) {}

    // A value from 0 to `limit` inclusive.
    std::uint8_t upto(std::uint32_t limit) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ % (limit + 1));
    }

    bool chance(std::uint32_t one_in) { return upto(one_in - 1) == 0; }

  private:
    std::uint32_t state_;
};

constexpr std::uint32_t FACTORY_SEED = 0x0D10C0DE;

constexpr std::uint8_t KEY_SHIFT_NONE = 24;
constexpr std::uint8_t FINE_TUNE_NONE = 50;

// Padded with spaces to the field's width.
void write_text(SynthMemory& memory, std::uint32_t at, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        memory.write(static_cast<std::uint32_t>(at + i),
                     static_cast<std::uint8_t>(i < text.size() ? text[i] : ' '));
}

void write_bytes(SynthMemory& memory, std::uint32_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) memory.write(at++, byte);
}

void copy_bytes(SynthMemory& memory, std::uint32_t from, std::uint32_t to, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) memory.write(to + i, memory.read(from + i));
}

std::uint8_t key_shift(Generator& random) {
    if (!random.chance(6)) return KEY_SHIFT_NONE;
    return random.chance(2) ? 12 : 36;
}

void fill_timbres(SynthMemory& memory, Generator& random) {
    for (std::uint32_t i = 0; i < 128; ++i) {
        const std::uint8_t group = random.upto(2);  // a, b or i; r is for rhythm
        write_bytes(memory, d10::TIMBRE_MEMORY.start + i * d10::TIMBRE_RECORD_BYTES,
                    {group, random.upto(63), key_shift(random), FINE_TUNE_NONE,
                     static_cast<std::uint8_t>(random.chance(4) ? 12 : 2), random.upto(3),
                     random.upto(1), 0});
    }
}

// 16 x 16 words give 256 names; patch i takes adjective i % 16 and noun
// (i % 16 + 3 * (i / 16)) % 16, so the 128 names are all different.
const char* const patch_adjectives[16] = {
    "Bright", "Warm",   "Dark",  "Soft",   "Glass",  "Velvet", "Hollow",  "Golden",
    "Misty",  "Silver", "Dusty", "Frozen", "Gentle", "Wild",   "Distant", "Amber",
};
const char* const patch_nouns[16] = {
    "Strings", "Brass", "Piano", "Organ",   "Bells",  "Choir", "Pad",   "Lead",
    "Bass",    "Harp",  "Flute", "Marimba", "Guitar", "Sweep", "Horns", "Voices",
};

void fill_patches(SynthMemory& memory, Generator& random) {
    for (std::uint32_t i = 0; i < 128; ++i) {
        const std::uint32_t at = d10::PATCH_MEMORY.start + i * d10::PATCH_RECORD_BYTES;
        const std::uint8_t assign = random.upto(3);
        const std::uint8_t reverb = random.upto(1);
        // Key mode, split point, lower and upper tone (group, number).
        write_bytes(memory, at,
                    {random.upto(2), random.upto(61), random.upto(2), random.upto(63),
                     random.upto(2), random.upto(63)});
        // Lower and upper: key shift, fine tune, bender range, assign mode, reverb switch.
        write_bytes(memory, at + 6,
                    {KEY_SHIFT_NONE, key_shift(random), FINE_TUNE_NONE, FINE_TUNE_NONE, 2, 2,
                     assign, assign, reverb, reverb});
        // Reverb type, time and level, balance, patch level.
        write_bytes(memory, at + 16,
                    {random.upto(8), random.upto(7), random.upto(7), random.upto(100),
                     static_cast<std::uint8_t>(70 + random.upto(30))});
        write_text(
            memory, at + 21,
            std::string(patch_adjectives[i % 16]) + " " + patch_nouns[(i % 16 + 3 * (i / 16)) % 16],
            16);
        memory.write(at + 37, 0);
    }
}

const char* const tone_characters[8] = {"Soft", "Hard", "Fat", "Thin",
                                        "Cold", "Warm", "Dry", "Wet"};
const char* const tone_sources[8] = {"Bell",  "Reed", "Pad",  "Pluck",
                                     "Brass", "Vox",  "Bass", "Wind"};

// The largest value of each of a partial's 58 bytes: wave generator (8),
// pitch envelope (12), LFO (3), filter (18), amplifier (17).
constexpr std::uint8_t partial_limits[58] = {
    // wave generator
    96, 100, 16, 1, 1, 127, 100, 14,
    // pitch envelope
    10, 3, 4, 100, 100, 100, 100, 100, 100, 100, 100, 100,
    // LFO
    100, 100, 100,
    // filter
    100, 30, 14, 127, 14, 100, 100, 4, 4, 100, 100, 100, 100, 100, 100, 100, 100, 100,
    // amplifier
    100, 100, 127, 12, 127, 12, 4, 4, 100, 100, 100, 100, 100, 100, 100, 100, 100};
constexpr std::uint32_t partial_offsets[4] = {0x0E, 0x48, 0x82, 0xBC};
static_assert(0xBC + sizeof partial_limits == d10::TONE_RECORD_BYTES);

void fill_tones(SynthMemory& memory, Generator& random) {
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t at = d10::TONE_MEMORY.start + i * d10::TONE_STRIDE;
        write_text(memory, at, std::string(tone_characters[i / 8]) + " " + tone_sources[i % 8], 10);
        write_bytes(
            memory, at + 10,
            {random.upto(12), random.upto(12),
             static_cast<std::uint8_t>(random.chance(3) ? random.upto(15) : 0x0F), random.upto(1)});
        for (std::uint32_t offset : partial_offsets)
            for (std::uint32_t k = 0; k < sizeof partial_limits; ++k)
                memory.write(at + offset + k, random.upto(partial_limits[k]));
        // The padding up to the next tone stays 00.
    }
}

void fill_rhythm_setup(SynthMemory& memory, Generator& random) {
    for (std::uint32_t key = 0; key < d10::RHYTHM_KEYS; ++key)
        write_bytes(memory, d10::RHYTHM_SETUP.start + key * d10::RHYTHM_KEY_BYTES,
                    {random.upto(63), static_cast<std::uint8_t>(60 + random.upto(40)),
                     random.upto(14), random.upto(1)});
}

void fill_system_area(SynthMemory& memory, Generator& random) {
    std::uint32_t at = d10::SYSTEM_AREA.start;
    write_bytes(memory, at, {0x40, random.upto(3), random.upto(7), random.upto(7)});
    at += 4;
    // Partial reserve of parts 1 to 8 and the rhythm part: 32 partials in all.
    write_bytes(memory, at, {3, 10, 6, 4, 3, 0, 0, 0, 6});
    at += 9;
    // MIDI channels 2 to 9 for the parts, 10 for rhythm.
    write_bytes(memory, at, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    at += 9;
    for (int part = 0; part < 9; ++part) memory.write(at++, 80 + random.upto(20));  // levels
    for (int part = 0; part < 9; ++part) memory.write(at++, random.upto(14));       // pans
    memory.write(at, 100);  // master volume; the rest stays 00
}

// The temporary areas hold what the first parts have loaded.
void fill_temporaries(SynthMemory& memory) {
    for (std::uint32_t part = 0; part < 8; ++part)
        copy_bytes(memory, d10::TIMBRE_MEMORY.start + part * d10::TIMBRE_RECORD_BYTES,
                   d10::TIMBRE_TEMPORARY.start + part * d10::TIMBRE_PART_BYTES,
                   d10::TIMBRE_RECORD_BYTES);
    copy_bytes(memory, d10::RHYTHM_SETUP.start, d10::RHYTHM_SETUP_TEMPORARY.start,
               d10::RHYTHM_SETUP.size());
    copy_bytes(memory, d10::PATCH_MEMORY.start, d10::PATCH_TEMPORARY.start,
               d10::PATCH_RECORD_BYTES);
    for (std::uint32_t part = 0; part < 8; ++part)
        copy_bytes(memory, d10::TONE_MEMORY.start + part * d10::TONE_STRIDE,
                   d10::TONE_TEMPORARY.start + part * d10::TONE_RECORD_BYTES,
                   d10::TONE_RECORD_BYTES);
}

}  // namespace

void fill_factory_image(SynthMemory& memory) {
    Generator random(FACTORY_SEED);
    fill_timbres(memory, random);
    fill_patches(memory, random);
    fill_tones(memory, random);
    fill_rhythm_setup(memory, random);
    fill_system_area(memory, random);
    fill_temporaries(memory);
}

}  // namespace synth
