#include "d10/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "d10/records.h"

namespace d10 {

namespace {

// The PCM waves and the ROM tones, by number.
// clang-format off
const char* const PCM_BANK_1[] = {
    "Bass Drum-1",
    "Bass Drum-2",
    "Bass Drum-3",
    "Snare Drum-1",
    "Snare Drum-2",
    "Snare Drum-3",
    "Snare Drum-4",
    "Tom Tom-1",
    "Tom Tom-2",
    "High Hat",
    "High Hat (L)",
    "Crash Cymbal-1",
    "Crash Cymbal-2 (L)",
    "Ride Cymbal-1",
    "Ride Cymbal-2 (L)",
    "Cup",
    "China Cymbal-1",
    "China Cymbal-2 (L)",
    "Rim Shot",
    "Hand Clap",
    "Mute High Conga",
    "Conga",
    "Bongo",
    "Cowbell",
    "Tambourine",
    "Agogo",
    "Claves",
    "Timbale High",
    "Timbale Low",
    "Cabasa",
    "Timpani Attack",
    "Timpani",
    "Acoustic Piano High",
    "Acoustic Piano Low",
    "Piano Forte Thump",
    "Organ Percussion",
    "Trumpet",
    "Lips",
    "Trombone",
    "Clarinet",
    "Flute High",
    "Flute Low",
    "Steamer",
    "Indian Flute",
    "Breath",
    "Vibraphone High",
    "Vibraphone Low",
    "Marimba",
    "Xylophone High",
    "Xylophone Low",
    "Kalimba",
    "Wind Bell",
    "Chime Bar",
    "Hammer",
    "Guiro",
    "Chink",
    "Nails",
    "Fretless Bass",
    "Pull Bass",
    "Slap Bass",
    "Thump Bass",
    "Acoustic Bass",
    "Electric Bass",
    "Gut Guitar",
    "Steel Guitar",
    "Dirty Guitar",
    "Pizzicato",
    "Harp",
    "Contrabass",
    "Cello",
    "Violin-1",
    "Violin-2",
    "Koto",
    "Draw Bars (L)",
    "High Organ (L)",
    "Low Organ (L)",
    "Trumpet (L)",
    "Trombone (L)",
    "Sax-1 (L)",
    "Sax-2 (L)",
    "Reed (L)",
    "Slap Bass (L)",
    "Acoustic Bass (L)",
    "Electric Bass-1 (L)",
    "Electric Bass-2 (L)",
    "Gut Guitar (L)",
    "Steel Guitar (L)",
    "Electric Guitar (L)",
    "Clav (L)",
    "Cello (L)",
    "Violin (L)",
    "Electric Piano-1 (L)",
    "Electric Piano-2 (L)",
    "Harpsichord-1 (L)",
    "Harpsichord-2 (L)",
    "Telephone Bell (L)",
    "Female Voice-1 (L)",
    "Female Voice-2 (L)",
    "Male Voice-1 (L)",
    "Male Voice-2 (L)",
    "Spectrum-1 (L)",
    "Spectrum-2 (L)",
    "Spectrum-3 (L)",
    "Spectrum-4 (L)",
    "Spectrum-5 (L)",
    "Spectrum-6 (L)",
    "Spectrum-7 (L)",
    "Spectrum-8 (L)",
    "Spectrum-9 (L)",
    "Spectrum-10 (L)",
    "Noise (L)",
    "Shot-1",
    "Shot-2",
    "Shot-3",
    "Shot-4",
    "Shot-5",
    "Shot-6",
    "Shot-7",
    "Shot-8",
    "Shot-9",
    "Shot-10",
    "Shot-11",
    "Shot-12",
    "Shot-13",
    "Shot-14",
    "Shot-15",
    "Shot-16",
    "Shot-17",
};
const char* const PRESET_A[] = {
    "Acou Piano 1",
    "Acou Piano 2",
    "Acou Piano 3",
    "Honky Tonk",
    "Elec Piano 1",
    "Elec Piano 2",
    "Elec Piano 3",
    "Elec Piano 4",
    "Elec Organ 1",
    "Elec Organ 2",
    "Elec Organ 3",
    "Elec Organ 4",
    "Pipe Organ 1",
    "Pipe Organ 2",
    "Pipe Organ 3",
    "Accordion",
    "Harpsi 1",
    "Harpsi 2",
    "Harpsi 3",
    "Clav 1",
    "Clav 2",
    "Clav 3",
    "Celesta 1",
    "Celesta 2",
    "Violin 1",
    "Violin 2",
    "Cello 1",
    "Cello 2",
    "Contrabass",
    "Pizzicata",
    "Harp 1",
    "Harp 2",
    "Strings 1",
    "Strings 2",
    "Strings 3",
    "Strings 4",
    "Brass 1",
    "Brass 2",
    "Brass 3",
    "Brass 4",
    "Trumpet 1",
    "Trumpet 2",
    "Trombone 1",
    "Trombone 2",
    "Horn",
    "Fr Horn",
    "Engl Horn",
    "Tuba",
    "Flute 1",
    "Flute 2",
    "Piccolo",
    "Recorder",
    "Pan P1pes",
    "Bottleblow",
    "Breathpipe",
    "Whistle",
    "Sax 1",
    "Sax 2",
    "Sax 3",
    "Clarinet 1",
    "Clarinet 2",
    "Oboe",
    "Bassoon",
    "Harmonica",
};
const char* const PRESET_B[] = {
    "Fantasy",
    "Harmo Pan",
    "Chorale",
    "Glasses",
    "Soundtrack",
    "Atmosphere",
    "Warm Bell",
    "Space Horn",
    "Echo Bell",
    "Ice Rains",
    "Oboe 2002",
    "Echo Pan",
    "Bell Swing",
    "Reso Synth",
    "Steam Pad",
    "V1be String",
    "Syn Lead 1",
    "Syn Lead 2",
    "Syn Lead 3",
    "Syn Lead 4",
    "Syn Bass 1",
    "Syn Bass 2",
    "Syn Bass 3",
    "Syn Bass 4",
    "Acou Bass 1",
    "Acou Bass 2",
    "Elec Bass 1",
    "Elec Bass 2",
    "Slap Bass 1",
    "Slap Bass 2",
    "Fretless 1",
    "Fretless 2",
    "Vibe",
    "Glock",
    "Maromba",
    "Xylophone",
    "Guitar 1",
    "Guitar 2",
    "Elec Gtr 1",
    "Elec Gtr 2",
    "Koto",
    "Shamssen",
    "Jamisen",
    "Sho",
    "Shakuhachi",
    "Wadako Set",
    "Sitar",
    "Steel Drum",
    "Tech Snare",
    "Elec Tom",
    "Reverse Cym",
    "Ethno Hit",
    "Timpani",
    "Triangle",
    "Wind Bell",
    "Tube Bell",
    "Orche Hit",
    "Bird Tweet",
    "One Note Jam",
    "Telephone",
    "Typewriter",
    "Insect",
    "Water Bells",
    "Jungle Tune",
};
const char* const RHYTHM_TONES[] = {
    "Closed High Hat 1",
    "Closed High Hat 2",
    "Open High Hat 1",
    "Open High Hat 2",
    "Crash Cymbal",
    "Crash Cymbal (Short)",
    "Crash Cymbal (Mute)",
    "Ride Cymbal",
    "Ride Cymbal (Short)",
    "Ride Cymbal (Mute)",
    "Cup",
    "Cup (Mute)",
    "China Cymbal",
    "Splash Cymbal",
    "Bass Drum 1",
    "Bass Drum 2",
    "Bass Drum 3",
    "Bass Drum 4",
    "Snare Drum 1",
    "Snare Drum 2",
    "Snare Drum 3",
    "Snare Drum 4",
    "Snare Drum 5",
    "Snare Drum 6",
    "Rim Shot",
    "Brush 1",
    "Brush 2",
    "High Tom Tom 1",
    "Middle Tom Tom 1",
    "Low Tom Tom 1",
    "High Tom Tom 2",
    "Middle Tom Tom 2",
    "Low Tom Tom 2",
    "High Tom Tom 3",
    "Middle Tom Tom 3",
    "Low Tom Tom 3",
    "High Pitch Tom Tom 1",
    "High Pitch Tom Tom 2",
    "Hand Clap",
    "Tambourine",
    "Cowbell",
    "High Bongo",
    "Low Bongo",
    "High Conga (Mute)",
    "High Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Ouijada",
    "Claves",
    "Castanets",
    "Triangle",
    "Wood Block",
    "Bell",
    "Native Drum 1",
    "Native Drum 2",
    "Native Drum 3",
};
// clang-format on

using Choices = std::vector<std::string>;

Choices numbered(int first, int last) {
    Choices out;
    for (int i = first; i <= last; ++i) out.push_back(std::to_string(i));
    return out;
}

// A function, not a global: the tables may be made while other files'
// globals are constructed.
Choices off_on() {
    return {"OFF", "ON"};
}
Choices assign_modes() {
    return {"POLY 1", "POLY 2", "POLY 3", "POLY 4"};
}
Choices reverb_types() {
    return {"Room 1",      "Room 2",      "Hall 1",      "Hall 2", "Plate",
            "Tap Delay 1", "Tap Delay 2", "Tap Delay 3", "OFF"};
}
Choices pitch_keyfollow() {
    return {"-1",  "-1/2", "-1/4", "0",   "1/8", "1/4", "3/8", "1/2", "5/8",
            "3/4", "7/8",  "1",    "5/4", "3/2", "2",   "s1",  "s2"};
}
Choices tvf_keyfollow() {
    return {"-1",  "-1/2", "-1/4", "0", "1/8", "1/4", "3/8", "1/2",
            "5/8", "3/4",  "7/8",  "1", "5/4", "3/2", "2"};
}
// What a structure makes of its pair of partials.
const char* const STRUCTURE_NAMES[13] = {
    "S + S", "S + (S R S)", "P + S", "P + (P R S)", "S + (S R P)", "P + P", "P + (P R P)",
    "S / S", "P / P",       "S R S", "P R S",       "S R P",       "P R P"};
// Raw structures whose first (second) partial is a PCM partial.
constexpr bool FIRST_PCM[13] = {false, false, true,  true, false, true, true,
                                false, true,  false, true, false, true};
constexpr bool SECOND_PCM[13] = {false, false, false, false, true, true, true,
                                 false, true,  false, false, true, true};

Parameter make(std::string name, std::string ja, std::uint32_t offset, std::uint32_t size, int min,
               int max, Shown shown) {
    Parameter p;
    p.name = std::move(name);
    p.name_ja = std::move(ja);
    p.offset = offset;
    p.size = size;
    p.min = min;
    p.max = max;
    p.shown = shown;
    return p;
}

Parameter number(std::string name, std::string ja, std::uint32_t offset, int min, int max,
                 int shift = 0, bool sign = false) {
    Parameter p = make(std::move(name), std::move(ja), offset, 1, min, max, Shown::number);
    p.shift = shift;
    p.sign = sign;
    return p;
}

Parameter signed_number(std::string name, std::string ja, std::uint32_t offset, int max,
                        int centre) {
    return number(std::move(name), std::move(ja), offset, 0, max, -centre, true);
}

Parameter list(std::string name, std::string ja, std::uint32_t offset, Choices choices) {
    Parameter p = make(std::move(name), std::move(ja), offset, 1, 0,
                       static_cast<int>(choices.size()) - 1, Shown::list);
    p.choices = std::move(choices);
    return p;
}

Parameter shown_as(std::string name, std::string ja, std::uint32_t offset, std::uint32_t size,
                   int min, int max, Shown shown, int shift = 0) {
    Parameter p = make(std::move(name), std::move(ja), offset, size, min, max, shown);
    p.shift = shift;
    return p;
}

Parameter raw_byte(std::uint32_t offset) {
    const std::string name = "byte " + std::to_string(offset);
    return make(name, name, offset, 1, 0, 127, Shown::raw);
}

// A partial's 58 bytes; names without the "partial N " in front.
std::vector<Parameter> partial_parameters() {
    using U = PartialUse;
    std::vector<Parameter> out = {
        shown_as("WG pitch coarse", "WG ピッチ・コース", 0, 1, 0, 96, Shown::note, 24),
        signed_number("WG pitch fine", "WG ピッチ・ファイン", 1, 100, 50),
        list("WG pitch keyfollow", "WG ピッチ・キーフォロー", 2, pitch_keyfollow()),
        list("WG bender switch", "WG ベンダー・スイッチ", 3, off_on()),
        list("WG waveform", "WG ウェーブフォーム", 4, {"SQU/1", "SAW/1", "SQU/2", "SAW/2"}),
        shown_as("WG PCM wave", "WG PCM ウェーブ", 5, 1, 0, 127, Shown::pcm_wave),
        number("WG pulse width", "WG パルス幅", 6, 0, 100),
        signed_number("WG PW velocity sensitivity", "WG PW ベロシティ", 7, 14, 7),
        number("P-ENV depth", "P-ENV デプス", 8, 0, 10),
        number("P-ENV velocity sensitivity", "P-ENV ベロシティ", 9, 0, 3),
        number("P-ENV time keyfollow", "P-ENV タイム・キーフォロー", 10, 0, 4),
    };
    for (int t = 1; t <= 4; ++t)
        out.push_back(number("P-ENV time " + std::to_string(t), "P-ENV タイム " + std::to_string(t),
                             10 + t, 0, 100));
    for (int l = 0; l <= 2; ++l)
        out.push_back(signed_number("P-ENV level " + std::to_string(l),
                                    "P-ENV レベル " + std::to_string(l), 15 + l, 100, 50));
    out.push_back(signed_number("P-ENV sustain level", "P-ENV サステイン・レベル", 18, 100, 50));
    out.push_back(signed_number("P-ENV end level", "P-ENV エンド・レベル", 19, 100, 50));
    out.push_back(number("P-LFO rate", "P-LFO レート", 20, 0, 100));
    out.push_back(number("P-LFO depth", "P-LFO デプス", 21, 0, 100));
    out.push_back(number("P-LFO modulation sensitivity", "P-LFO モジュレーション", 22, 0, 100));
    const std::size_t tvf = out.size();
    out.push_back(number("TVF cutoff frequency", "TVF カットオフ周波数", 23, 0, 100));
    out.push_back(number("TVF resonance", "TVF レゾナンス", 24, 0, 30));
    out.push_back(list("TVF keyfollow", "TVF キーフォロー", 25, tvf_keyfollow()));
    out.push_back(
        shown_as("TVF bias point", "TVF バイアス・ポイント", 26, 1, 0, 127, Shown::bias_point));
    out.push_back(signed_number("TVF bias level", "TVF バイアス・レベル", 27, 14, 7));
    out.push_back(number("TVF ENV depth", "TVF ENV デプス", 28, 0, 100));
    out.push_back(number("TVF ENV velocity sensitivity", "TVF ENV ベロシティ", 29, 0, 100));
    out.push_back(number("TVF ENV depth keyfollow", "TVF ENV デプス・キーフォロー", 30, 0, 4));
    out.push_back(number("TVF ENV time keyfollow", "TVF ENV タイム・キーフォロー", 31, 0, 4));
    for (int t = 1; t <= 5; ++t)
        out.push_back(number("TVF ENV time " + std::to_string(t),
                             "TVF ENV タイム " + std::to_string(t), 31 + t, 0, 100));
    for (int l = 1; l <= 3; ++l)
        out.push_back(number("TVF ENV level " + std::to_string(l),
                             "TVF ENV レベル " + std::to_string(l), 36 + l, 0, 100));
    out.push_back(number("TVF ENV sustain level", "TVF ENV サステイン・レベル", 40, 0, 100));
    const std::size_t tva = out.size();
    out.push_back(number("TVA level", "TVA レベル", 41, 0, 100));
    out.push_back(signed_number("TVA velocity sensitivity", "TVA ベロシティ", 42, 100, 50));
    out.push_back(
        shown_as("TVA bias point 1", "TVA バイアス・ポイント 1", 43, 1, 0, 127, Shown::bias_point));
    out.push_back(number("TVA bias level 1", "TVA バイアス・レベル 1", 44, 0, 12, -12, true));
    out.push_back(
        shown_as("TVA bias point 2", "TVA バイアス・ポイント 2", 45, 1, 0, 127, Shown::bias_point));
    out.push_back(number("TVA bias level 2", "TVA バイアス・レベル 2", 46, 0, 12, -12, true));
    out.push_back(number("TVA ENV time keyfollow", "TVA ENV タイム・キーフォロー", 47, 0, 4));
    out.push_back(number("TVA ENV time velocity follow", "TVA ENV タイム・ベロシティ", 48, 0, 4));
    for (int t = 1; t <= 5; ++t)
        out.push_back(number("TVA ENV time " + std::to_string(t),
                             "TVA ENV タイム " + std::to_string(t), 48 + t, 0, 100));
    for (int l = 1; l <= 3; ++l)
        out.push_back(number("TVA ENV level " + std::to_string(l),
                             "TVA ENV レベル " + std::to_string(l), 53 + l, 0, 100));
    out.push_back(number("TVA ENV sustain level", "TVA ENV サステイン・レベル", 57, 0, 100));
    // A PCM partial has no waveform, pulse width and filter; a synth
    // partial no PCM wave.
    out[5].use = U::pcm;
    out[6].use = out[7].use = U::synth;
    for (std::size_t i = tvf; i < tva; ++i) out[i].use = U::synth;
    return out;
}

constexpr std::uint32_t TONE_COMMON_BYTES = 14;
constexpr std::uint32_t PARTIAL_BYTES = 58;

ParameterTable make_tone_table() {
    ParameterTable layout{"tone", TONE_RECORD_BYTES, {}, {}};
    Choices structures = numbered(1, 13);
    layout.parameters = {
        shown_as("name", "トーン・ネーム", 0, TONE_NAME_LENGTH, 32, 127, Shown::name),
        list("structure 1-2", "ストラクチャー 1-2", 10, structures),
        list("structure 3-4", "ストラクチャー 3-4", 11, structures),
        shown_as("partial mute", "パーシャル・ミュート", 12, 1, 0, 15, Shown::partial_mute),
        list("envelope mode", "エンベロープ・モード", 13, {"NORMAL", "NO SUSTAIN"}),
    };
    const std::vector<Parameter> partial = partial_parameters();
    for (int p = 1; p <= 4; ++p)
        for (Parameter parameter : partial) {
            const std::string prefix = "partial " + std::to_string(p) + " ";
            parameter.name = prefix + parameter.name;
            parameter.name_ja = "パーシャル " + std::to_string(p) + " " + parameter.name_ja;
            parameter.offset +=
                TONE_COMMON_BYTES + PARTIAL_BYTES * static_cast<std::uint32_t>(p - 1);
            parameter.partial = p;
            layout.parameters.push_back(std::move(parameter));
        }
    return layout;
}

ParameterTable make_patch_table() {
    ParameterTable layout{"patch", PATCH_RECORD_BYTES, {}, {}};
    layout.parameters = {
        list("key mode", "キー・モード", 0, {"WHOLE", "DUAL", "SPLIT"}),
        shown_as("split point", "スプリット・ポイント", 1, 1, 0, 61, Shown::note, 36),
        shown_as("lower tone", "ロワー・トーン", 2, 2, 0, 63, Shown::tone),
        shown_as("upper tone", "アッパー・トーン", 4, 2, 0, 63, Shown::tone),
        signed_number("lower key shift", "ロワー・キー・シフト", 6, 48, 24),
        signed_number("upper key shift", "アッパー・キー・シフト", 7, 48, 24),
        signed_number("lower fine tune", "ロワー・ファイン・チューン", 8, 100, 50),
        signed_number("upper fine tune", "アッパー・ファイン・チューン", 9, 100, 50),
        number("lower bender range", "ロワー・ベンド・レンジ", 10, 0, 24),
        number("upper bender range", "アッパー・ベンド・レンジ", 11, 0, 24),
        list("lower assign mode", "ロワー・アサイン・モード", 12, assign_modes()),
        list("upper assign mode", "アッパー・アサイン・モード", 13, assign_modes()),
        list("lower reverb switch", "ロワー・リバーブ・スイッチ", 14, off_on()),
        list("upper reverb switch", "アッパー・リバーブ・スイッチ", 15, off_on()),
        list("reverb type", "リバーブ・タイプ", 16, reverb_types()),
        number("reverb time", "リバーブ・タイム", 17, 0, 7, 1),
        number("reverb level", "リバーブ・レベル", 18, 0, 7),
        number("tone balance", "トーン・バランス", 19, 0, 100),
        number("patch level", "パッチ・レベル", 20, 0, 100),
        shown_as("name", "パッチ・ネーム", 21, PATCH_NAME_LENGTH, 32, 127, Shown::name),
        raw_byte(37),
    };
    return layout;
}

ParameterTable make_timbre_table() {
    ParameterTable layout{"timbre", TIMBRE_RECORD_BYTES, {}, {}};
    layout.parameters = {
        shown_as("tone", "トーン", 0, 2, 0, 63, Shown::tone),
        signed_number("key shift", "キー・シフト", 2, 48, 24),
        signed_number("fine tune", "ファイン・チューン", 3, 100, 50),
        number("bender range", "ベンド・レンジ", 4, 0, 24),
        list("assign mode", "アサイン・モード", 5, assign_modes()),
        list("reverb switch", "リバーブ・スイッチ", 6, off_on()),
        raw_byte(7),
    };
    return layout;
}

ParameterTable make_timbre_part_table() {
    ParameterTable layout = make_timbre_table();
    layout.word = "timbre-temporary";
    layout.bytes = TIMBRE_PART_BYTES;
    for (std::uint32_t i = TIMBRE_RECORD_BYTES; i < TIMBRE_PART_BYTES; ++i)
        layout.parameters.push_back(raw_byte(i));
    return layout;
}

ParameterTable make_rhythm_key_table() {
    ParameterTable layout{"rhythm", RHYTHM_KEY_BYTES, {}, {}};
    layout.parameters = {
        shown_as("tone", "トーン", 0, 1, 0, 127, Shown::rhythm_tone),
        number("output level", "アウトプット・レベル", 1, 0, 100),
        shown_as("panpot", "パンポット", 2, 1, 0, 14, Shown::panpot),
        list("reverb switch", "リバーブ・スイッチ", 3, off_on()),
    };
    return layout;
}

ParameterTable make_system_table() {
    ParameterTable layout{"system", SYSTEM_AREA_BYTES, {}, {}};
    auto& p = layout.parameters;
    p.push_back(shown_as("master tune", "マスター・チューン", 0, 1, 0, 127, Shown::master_tune));
    p.push_back(list("reverb type", "リバーブ・タイプ", 1, reverb_types()));
    p.push_back(number("reverb time", "リバーブ・タイム", 2, 0, 7, 1));
    p.push_back(number("reverb level", "リバーブ・レベル", 3, 0, 7));
    auto part = [](int n) {
        return n < 8 ? "part " + std::to_string(n + 1) : std::string("rhythm");
    };
    auto part_ja = [](int n) {
        return n < 8 ? "パート " + std::to_string(n + 1) : std::string("リズム・パート");
    };
    Choices channels = numbered(1, 16);
    channels.push_back("OFF");
    for (int n = 0; n < 9; ++n)
        p.push_back(number("partial reserve " + part(n), "パーシャル・リザーブ " + part_ja(n),
                           static_cast<std::uint32_t>(4 + n), 0, 32));
    for (int n = 0; n < 9; ++n)
        p.push_back(list("MIDI channel " + part(n), "MIDI チャンネル " + part_ja(n),
                         static_cast<std::uint32_t>(13 + n), channels));
    for (std::uint32_t i = 22; i <= 32; ++i) p.push_back(raw_byte(i));
    for (int n = 0; n < 9; ++n)
        p.push_back(number("output level " + part(n), "アウトプット・レベル " + part_ja(n),
                           static_cast<std::uint32_t>(33 + n), 0, 100));
    for (int n = 0; n < 8; ++n)
        p.push_back(shown_as("panpot " + part(n), "パンポット " + part_ja(n),
                             static_cast<std::uint32_t>(42 + n), 1, 0, 14, Shown::panpot));
    return layout;
}

// Names compared: lower case, runs of spaces, '-' and '_' as one space.
std::string folded(std::string_view name) {
    std::string out;
    for (char c : name) {
        const bool space = c == ' ' || c == '\t' || c == '_';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

constexpr const char* NOTE_NAMES[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
constexpr int BIAS_BASE_NOTE = 33;  // A1
constexpr int PANPOT_CENTRE = 7;

std::string signed_text(int value, bool sign) {
    if (sign && value > 0) return "+" + std::to_string(value);
    return std::to_string(value);
}

std::string master_tune_text(int stored) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f Hz", 440.0 * std::pow(2.0, (stored - 64) / 1536.0));
    return text;
}

std::string panpot_text(int stored) {
    if (stored == PANPOT_CENTRE) return "C";
    return stored > PANPOT_CENTRE ? "L" + std::to_string(stored - PANPOT_CENTRE)
                                  : "R" + std::to_string(PANPOT_CENTRE - stored);
}

std::string bias_point_text(int stored) {
    return (stored < 64 ? "<" : ">") + note_name(BIAS_BASE_NOTE + stored % 64);
}

std::string partial_mute_text(int stored) {
    std::string text;
    for (int p = 0; p < 4; ++p) text += stored & (1 << p) ? static_cast<char>('1' + p) : '-';
    return text;
}

std::optional<int> integer(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || text.size() - i > 4) return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

bool same_word(std::string_view a, std::string_view b) {
    return folded(a) == folded(b);
}

}  // namespace

std::string quoted_text(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::optional<std::string> unquoted_text(std::string_view quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        if (c != '\\') {
            if (c == '"') return std::nullopt;
            out += c;
            continue;
        }
        if (i + 2 >= quoted.size()) return std::nullopt;
        c = quoted[++i];
        if (c == '"' || c == '\\') {
            out += c;
        } else if (c == 'x' && i + 3 < quoted.size() &&
                   std::isxdigit(static_cast<unsigned char>(quoted[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(quoted[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(quoted.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void ParameterTable::index_names() {
    folded_names.clear();
    // The first of a name wins, as a search in the table's order found it.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        folded_names.emplace(folded(parameters[i].name), i);
        folded_names.emplace(folded(parameters[i].name_ja), i);
    }
}

const Parameter* ParameterTable::find(std::string_view name) const {
    const auto found = folded_names.find(folded(name));
    return found == folded_names.end() ? nullptr : &parameters[found->second];
}

std::vector<std::string> ParameterTable::nearest(std::string_view name, std::size_t count) const {
    const std::string wanted = folded(name);
    std::vector<std::pair<std::size_t, const std::string*>> scored;
    for (const Parameter& parameter : parameters) {
        std::size_t score = edit_distance(wanted, folded(parameter.name));
        // A name that holds the wanted words comes first.
        if (!wanted.empty() && folded(parameter.name).find(wanted) != std::string::npos)
            score = std::min<std::size_t>(score, 1);
        scored.emplace_back(score, &parameter.name);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < scored.size() && out.size() < count; ++i)
        out.push_back(*scored[i].second);
    return out;
}

namespace {
ParameterTable indexed(ParameterTable table) {
    table.index_names();
    return table;
}
}  // namespace

const ParameterTable& tone_table() {
    static const ParameterTable layout = indexed(make_tone_table());
    return layout;
}
const ParameterTable& patch_table() {
    static const ParameterTable layout = indexed(make_patch_table());
    return layout;
}
const ParameterTable& timbre_table() {
    static const ParameterTable layout = indexed(make_timbre_table());
    return layout;
}
const ParameterTable& rhythm_key_table() {
    static const ParameterTable layout = indexed(make_rhythm_key_table());
    return layout;
}
const ParameterTable& system_table() {
    static const ParameterTable layout = indexed(make_system_table());
    return layout;
}

const ParameterTable* table_of(const Area& area) {
    static const ParameterTable timbre_part = indexed(make_timbre_part_table());
    switch (area.kind) {
        case RecordKind::tone:
            return &tone_table();
        case RecordKind::patch:
            return &patch_table();
        case RecordKind::timbre:
            return &timbre_table();
        case RecordKind::rhythm_key:
            return &rhythm_key_table();
        case RecordKind::system:
            return &system_table();
        case RecordKind::timbre_part:
            return &timbre_part;
        case RecordKind::other:
            break;
    }
    return nullptr;
}

std::string note_name(int note) {
    if (note < 0) return std::to_string(note);
    return NOTE_NAMES[note % 12] + std::to_string(note / 12 - 1);
}

std::optional<int> parse_note_name(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    int pitch = -1;
    for (int i = 0; i < 12; ++i)
        if (NOTE_NAMES[i][0] == letter && NOTE_NAMES[i][1] == '\0') pitch = i;
    if (pitch < 0) return std::nullopt;
    std::size_t at = 1;
    if (text[at] == '#') {
        ++pitch;
        ++at;
    }
    const std::optional<int> octave = integer(text.substr(at));
    if (!octave || text.substr(at).front() == '+' || *octave < -1 || *octave > 9)
        return std::nullopt;
    return (*octave + 1) * 12 + pitch;
}

const std::string& pcm_wave_name(int bank, int number) {
    // Bank 2 begins with bank 1's 30 drum waves, then Loop-1 to Loop-64 and
    // Jam-1 to Jam-34.
    static const std::vector<std::string> waves = [] {
        std::vector<std::string> out(std::begin(PCM_BANK_1), std::end(PCM_BANK_1));
        out.insert(out.end(), std::begin(PCM_BANK_1), std::begin(PCM_BANK_1) + 30);
        for (int n = 1; n <= 64; ++n) out.push_back("Loop-" + std::to_string(n));
        for (int n = 1; n <= 34; ++n) out.push_back("Jam-" + std::to_string(n));
        return out;
    }();
    static const std::string none;
    if (bank < 0 || bank > 1 || number < 0 || number > 127) return none;
    return waves[static_cast<std::size_t>(bank * 128 + number)];
}

std::string rom_tone_name(int group, int number) {
    if (number < 0) return "";
    if (group == 0 && number < 64) return PRESET_A[number];
    if (group == 1 && number < 64) return PRESET_B[number];
    if (group == 3 && number < 63) return RHYTHM_TONES[number];
    return "";
}

bool partial_is_pcm(const std::uint8_t* tone, int partial) {
    const int structure = tone[partial <= 2 ? 10 : 11];
    if (structure < 0 || structure > 12) return false;
    return partial % 2 == 1 ? FIRST_PCM[structure] : SECOND_PCM[structure];
}

bool partial_sounds(const std::uint8_t* tone, int partial) {
    return (tone[12] >> (partial - 1)) & 1;
}

Value read_value(const Parameter& parameter, const std::uint8_t* record) {
    Value value;
    const std::uint8_t* bytes = record + parameter.offset;
    for (std::uint32_t i = 0; i < parameter.size; ++i) {
        value.stored.push_back(bytes[i]);
        if (bytes[i] < parameter.min || bytes[i] > parameter.max) value.in_range = false;
    }
    if (parameter.shown == Shown::partial_mute && bytes[0] > 15) value.in_range = false;
    if (!value.in_range && parameter.shown != Shown::name) {
        value.shown = "raw";
        for (int stored : value.stored) value.shown += " " + std::to_string(stored);
        return value;
    }
    const int v = bytes[0];
    switch (parameter.shown) {
        case Shown::number:
            value.shown = signed_text(v + parameter.shift, parameter.sign);
            break;
        case Shown::list:
            value.shown = parameter.choices[static_cast<std::size_t>(v)];
            if (parameter.name.rfind("structure", 0) == 0) value.note = STRUCTURE_NAMES[v];
            break;
        case Shown::note:
            value.shown = note_name(v + parameter.shift);
            break;
        case Shown::bias_point:
            value.shown = bias_point_text(v);
            break;
        case Shown::tone:
            value.shown = tone_ref_text({bytes[0], bytes[1]});
            value.note = rom_tone_name(bytes[0], bytes[1]);
            break;
        case Shown::rhythm_tone:
            value.shown = rhythm_tone_text(v);
            if (v >= 64 && v < RHYTHM_TONE_OFF) value.note = rom_tone_name(3, v - 64);
            break;
        case Shown::partial_mute:
            value.shown = partial_mute_text(v);
            break;
        case Shown::pcm_wave:
            value.shown = std::to_string(v + 1);
            value.note = pcm_wave_name((bytes[-1] >> 1) & 1, v);
            break;
        case Shown::panpot:
            value.shown = panpot_text(v);
            break;
        case Shown::master_tune:
            value.shown = master_tune_text(v);
            break;
        case Shown::name:
            value.shown =
                quoted_text(std::string_view(reinterpret_cast<const char*>(bytes), parameter.size));
            break;
        case Shown::raw:
            value.shown = std::to_string(v);
            break;
    }
    return value;
}

std::string allowed_text(const Parameter& parameter) {
    auto range = [&](const std::string& low, const std::string& high) {
        return low + " to " + high;
    };
    switch (parameter.shown) {
        case Shown::number:
            return range(signed_text(parameter.min + parameter.shift, parameter.sign),
                         signed_text(parameter.max + parameter.shift, parameter.sign));
        case Shown::list: {
            std::string out = "one of ";
            for (std::size_t i = 0; i < parameter.choices.size(); ++i)
                out += (i ? ", " : "") + parameter.choices[i];
            return out;
        }
        case Shown::note:
            return range(note_name(parameter.min + parameter.shift),
                         note_name(parameter.max + parameter.shift));
        case Shown::bias_point:
            return "<A1 to <C7 or >A1 to >C7";
        case Shown::tone:
            return "a tone a01-a64, b01-b64, i01-i64 or r01-r63, or OFF";
        case Shown::rhythm_tone:
            return "a tone i01-i64 or r01-r63, or OFF";
        case Shown::partial_mute:
            return "four places, each the partial's number (sounds) or - (muted): 1234, 12--";
        case Shown::pcm_wave:
            return "1 to 128 or the wave's name";
        case Shown::panpot:
            return "R7 to R1, C, L1 to L7";
        case Shown::master_tune:
            return range(master_tune_text(0), master_tune_text(127));
        case Shown::name:
            return "a name of at most " + std::to_string(parameter.size) +
                   " characters (ASCII), in quotes or bare";
        case Shown::raw:
            return "0 to 127";
    }
    return "";
}

std::optional<std::vector<std::uint8_t>> parse_value(const Parameter& parameter,
                                                     std::string_view text,
                                                     const std::uint8_t* record,
                                                     std::string& allowed) {
    auto refuse = [&]() -> std::optional<std::vector<std::uint8_t>> {
        allowed = allowed_text(parameter);
        return std::nullopt;
    };
    auto one = [&](int stored) -> std::optional<std::vector<std::uint8_t>> {
        if (stored < parameter.min || stored > parameter.max) return refuse();
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(stored)};
    };
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // The stored bytes themselves, whatever their range.
    if (text.size() > 4 && folded(text.substr(0, 3)) == "raw" && text[3] == ' ') {
        std::vector<std::uint8_t> bytes;
        std::string_view rest = text.substr(4);
        while (!rest.empty()) {
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            const std::size_t end = std::min(rest.find(' '), rest.size());
            if (end == 0) break;
            const std::optional<int> byte = integer(rest.substr(0, end));
            if (!byte || *byte < 0 || *byte > 127) {
                allowed = "raw and " + std::to_string(parameter.size) + " bytes of 0 to 127";
                return std::nullopt;
            }
            bytes.push_back(static_cast<std::uint8_t>(*byte));
            rest.remove_prefix(end);
        }
        if (bytes.size() != parameter.size) {
            allowed = "raw and " + std::to_string(parameter.size) + " bytes of 0 to 127";
            return std::nullopt;
        }
        return bytes;
    }
    switch (parameter.shown) {
        case Shown::number:
        case Shown::raw: {
            const std::optional<int> v = integer(text);
            if (!v) return refuse();
            return one(*v - parameter.shift);
        }
        case Shown::list:
            for (std::size_t i = 0; i < parameter.choices.size(); ++i)
                if (same_word(parameter.choices[i], text)) return one(static_cast<int>(i));
            return refuse();
        case Shown::note: {
            const std::optional<int> note = parse_note_name(text);
            if (!note) return refuse();
            return one(*note - parameter.shift);
        }
        case Shown::bias_point: {
            if (text.empty() || (text[0] != '<' && text[0] != '>')) return refuse();
            const std::optional<int> note = parse_note_name(text.substr(1));
            if (!note || *note < BIAS_BASE_NOTE || *note > BIAS_BASE_NOTE + 63) return refuse();
            return one(*note - BIAS_BASE_NOTE + (text[0] == '>' ? 64 : 0));
        }
        case Shown::tone: {
            if (same_word(text, "OFF"))
                return std::vector<std::uint8_t>{RHYTHM_TONE_GROUP, RHYTHM_TONE_COUNT};
            if (text.size() < 2) return refuse();
            const char* letters = "abir";
            const char* at =
                std::strchr(letters, std::tolower(static_cast<unsigned char>(text[0])));
            const std::optional<int> n = integer(text.substr(1));
            if (text[0] == '\0' || at == nullptr || !n || text[1] == '+' || text[1] == '-' ||
                *n < 1 || *n > (at - letters == RHYTHM_TONE_GROUP ? RHYTHM_TONE_COUNT : 64))
                return refuse();
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(at - letters),
                                             static_cast<std::uint8_t>(*n - 1)};
        }
        case Shown::rhythm_tone: {
            if (same_word(text, "OFF")) return one(RHYTHM_TONE_OFF);
            if (text.size() < 2) return refuse();
            const char group = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
            const std::optional<int> n = integer(text.substr(1));
            if (!n || text[1] == '+' || text[1] == '-') return refuse();
            if (group == 'i' && *n >= 1 && *n <= 64) return one(*n - 1);
            if (group == 'r' && *n >= 1 && *n <= RHYTHM_TONE_COUNT) return one(*n + 63);
            return refuse();
        }
        case Shown::partial_mute: {
            if (text.size() != 4) return refuse();
            int stored = 0;
            for (int p = 0; p < 4; ++p) {
                if (text[static_cast<std::size_t>(p)] == '1' + p)
                    stored |= 1 << p;
                else if (text[static_cast<std::size_t>(p)] != '-')
                    return refuse();
            }
            return one(stored);
        }
        case Shown::pcm_wave: {
            if (const std::optional<int> n = integer(text)) return one(*n - 1);
            const int bank = (record[parameter.offset - 1] >> 1) & 1;
            for (int n = 0; n < 128; ++n)
                if (same_word(pcm_wave_name(bank, n), text)) return one(n);
            return refuse();
        }
        case Shown::panpot: {
            if (same_word(text, "C")) return one(PANPOT_CENTRE);
            if (text.size() < 2) return refuse();
            const char side = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            const std::optional<int> n = integer(text.substr(1));
            if (!n || text[1] == '+' || text[1] == '-' || *n < 1 || *n > 7) return refuse();
            if (side == 'L') return one(PANPOT_CENTRE + *n);
            if (side == 'R') return one(PANPOT_CENTRE - *n);
            return refuse();
        }
        case Shown::master_tune: {
            std::string wanted(text);
            if (wanted.size() > 2 && folded(wanted.substr(wanted.size() - 2)) == "hz")
                wanted = wanted.substr(0, wanted.size() - 2);
            while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
            for (int v = 0; v <= 127; ++v) {
                std::string shown = master_tune_text(v);
                shown.resize(shown.size() - 3);
                if (shown == wanted) return one(v);
            }
            return refuse();
        }
        case Shown::name: {
            const std::optional<std::string> name =
                !text.empty() && text.front() == '"' ? unquoted_text(text) : std::string(text);
            if (!name || name->size() > parameter.size) return refuse();
            std::vector<std::uint8_t> bytes(name->begin(), name->end());
            bytes.resize(parameter.size, ' ');
            // A byte outside the range comes only from a \xHH escape, as a
            // name read from a file shows it (00H from some editors): kept,
            // so that such a name reads back, and still marked when shown.
            for (std::uint8_t byte : bytes)
                if (byte > 127) return refuse();
            return bytes;
        }
    }
    return refuse();
}

}  // namespace d10
