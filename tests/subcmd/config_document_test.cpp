// The LED document (conversion, YAML and JSON forms) and the SED key-file reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "internal/subcmd/led_document.h"
#include "internal/subcmd/sed_key_file.h"

namespace subcmd {
namespace {

// Golden files are looked up under ZQ_SOURCE_DIR when it is set and non-empty. Otherwise they are
// found under the build-time default ZQ_DEFAULT_SOURCE_DIR.
std::filesystem::path TestdataDir() {
    if (const char* src = std::getenv("ZQ_SOURCE_DIR"); src != nullptr && *src != '\0') {
        return std::filesystem::path(src) / "tests" / "testdata";
    }
    return std::filesystem::path(ZQ_DEFAULT_SOURCE_DIR) / "tests" / "testdata";
}

// Compares `got` with the golden file; ZQ_UPDATE_GOLDEN=1 rewrites the file instead.
void ExpectGolden(const std::string& name, const std::string& got) {
    const auto path = TestdataDir() / "config" / name;
    if (const char* upd = std::getenv("ZQ_UPDATE_GOLDEN"); upd != nullptr && std::string(upd) == "1") {
        std::filesystem::create_directories(path.parent_path());
        // The rewrite happens before the read below, so an update run compares the file with
        // itself and passes. The new file then needs review.
        std::ofstream(path, std::ios::binary) << got;
    }
    std::ifstream in(path, std::ios::binary);
    // A missing file fails here and returns from this helper, so the comparison is skipped.
    ASSERT_TRUE(in) << "missing golden file " << path << " (run with ZQ_UPDATE_GOLDEN=1)";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << "golden " << path << " differs; review and regenerate with ZQ_UPDATE_GOLDEN=1";
}

// Builds a step list from (type, state, milliseconds) triples, keeping the given order.
zqapi::LedPatternSteps Steps(std::initializer_list<std::tuple<zqapi::LedType, zqapi::LedState, uint32_t>> steps) {
    zqapi::LedPatternSteps s;
    for (const auto& [type, stat, ms] : steps) {
        auto* step = s.add_pattern_steps();
        step->set_type(type);
        step->set_stat(stat);
        step->set_ms(ms);
    }
    return s;
}

// Everything set, addresses and patterns switched on, one domain short.
zqapi::LedConfig FullWire() {
    zqapi::LedConfig w;
    w.set_auto_import(true);
    w.set_vendor("on");     // reads as a boolean in YAML 1.1
    w.set_product("0x1f");  // reads as a number
    w.set_enabled_cmd("ipmitool raw 0x30 0x70");
    w.set_init_all_led(true);
    w.set_slot_id_offset(4);
    w.set_use_conf_addr(true);
    w.set_use_conf_pattern(true);
    w.add_led_bdf(0x100);
    w.add_led_bdf(0x4100);
    // A zero BDF with no domain still renders, as eight zero digits.
    w.add_led_bdf(0);
    w.add_led_domain(1);
    w.add_led_domain(0x10);  // the third address has no domain: counts as 0
    w.mutable_pwr_reg()->set_addr(0xa0);
    w.mutable_pwr_reg()->set_mask(0);
    w.mutable_attn_reg()->set_addr(0xa4);
    w.mutable_attn_reg()->set_mask(0x3);
    (*w.mutable_pwr_state())[0] = 0;
    (*w.mutable_pwr_state())[1] = 31;  // entry 2 missing: 0
    (*w.mutable_attn_state())[0] = 0x10;
    (*w.mutable_attn_state())[1] = 0x11;
    (*w.mutable_attn_state())[2] = 0x12;
    zqapi::LedPairState failure;
    failure.set_pwr(zqapi::LS_ON);
    failure.set_attn(zqapi::LS_BLINK);
    (*w.mutable_pattern())[1] = failure;
    zqapi::LedPairState locate;
    locate.set_pwr(static_cast<zqapi::LedState>(7));  // unknown state: off
    locate.set_attn(zqapi::LS_ON);
    (*w.mutable_pattern())[3] = locate;  // 0 and 2 missing: off/off
    (*w.mutable_special_pattern())[6] = Steps({{zqapi::LT_ATTN, zqapi::LS_ON, 500}, {zqapi::LT_PWR, zqapi::LS_OFF, 0}});
    (*w.mutable_special_pattern())[4] = Steps({{zqapi::LT_UNKNOWN, zqapi::LS_BLINK, 250}});
    (*w.mutable_special_pattern())[5] = Steps({{zqapi::LT_PWR, zqapi::LS_ON, 1}});
    (*w.mutable_special_pattern())[7] = Steps({{zqapi::LT_ATTN, zqapi::LS_BLINK, 7}});  // also "unknown": wins
    return w;
}

TEST(LedDocument, ConvertsEveryFieldOfAFullConfiguration) {
    LedConfig doc = ConvertLedConf(FullWire());
    // Each address is eight hex digits with the domain in the top byte: (0x10 << 24) | 0x4100 =
    // 0x10004100. The third address has no domain and a BDF of 0.
    EXPECT_EQ(doc.LedBdf, (std::vector<std::string>{"0x01000100", "0x10004100", "0x00000000"}));
    EXPECT_EQ(doc.Reg.Pwr.Addr, "0xa0");
    // Register and state numbers print as unpadded hex, so a zero mask becomes "0x0".
    EXPECT_EQ(doc.Reg.Pwr.Mask, "0x0");
    EXPECT_EQ(doc.State.Pwr.Off, "0x0");
    EXPECT_EQ(doc.State.Pwr.On, "0x1f");
    // pwr_state has no entry 2, so Blink reads as 0.
    EXPECT_EQ(doc.State.Pwr.Blink, "0x0");
    // Pattern keys 0 to 3 become Normal, Failure, Rebuild and Locate. Key 0 is absent, so Normal
    // is off. The out-of-range state 7 on Locate also becomes off.
    EXPECT_EQ(doc.Pattern.Normal.Pwr, "off");
    EXPECT_EQ(doc.Pattern.Failure.Attn, "blink");
    EXPECT_EQ(doc.Pattern.Locate.Pwr, "off");
    ASSERT_EQ(doc.SpecialPattern.count("unknown"), 1u);
    EXPECT_EQ(doc.SpecialPattern["unknown"][0].Ms, 7u);
    auto yaml = EncodeLedYaml(doc);
    ASSERT_TRUE(yaml) << yaml.error().message();
    // The golden file holds the YAML plus a final newline, which is appended here.
    ExpectGolden("led_full.yaml", *yaml + "\n");
}

TEST(LedDocument, SwitchedOffSectionsStayEmpty) {
    zqapi::LedConfig w = FullWire();
    w.set_use_conf_addr(false);
    w.set_use_conf_pattern(false);
    LedConfig doc = ConvertLedConf(w);
    // With use_conf_addr false, the register and state texts stay empty even though the wire
    // message carries them. With use_conf_pattern false the patterns stay empty too. LedBdf is
    // filled either way.
    EXPECT_EQ(doc.Reg.Attn.Addr, "");
    EXPECT_EQ(doc.State.Attn.On, "");
    EXPECT_EQ(doc.Pattern.Failure.Pwr, "");
    EXPECT_EQ(doc.LedBdf.size(), 3u);
}

TEST(LedDocument, EmptyConfigurationInBothForms) {
    LedConfig doc = ConvertLedConf(zqapi::LedConfig());
    auto yaml = EncodeLedYaml(doc);
    ASSERT_TRUE(yaml);
    ExpectGolden("led_empty.yaml", *yaml + "\n");
    // An empty LedBdf serialises as null, not [], and an empty special-pattern map as {}. The keys
    // come out in the fixed order checked below.
    nlohmann::ordered_json j = doc;
    EXPECT_EQ(j.dump(),
              R"({"AutoImport":false,"Vendor":"","Product":"","EnabledCmd":"","InitAllLed":false,"SlotIdOffset":0,)"
              R"("UseConfAddr":false,"UseConfPattern":false,"LedBdf":null,)"
              R"("Reg":{"Pwr":{"Addr":"","Mask":""},"Attn":{"Addr":"","Mask":""}},)"
              R"("State":{"Pwr":{"Off":"","On":"","Blink":""},"Attn":{"Off":"","On":"","Blink":""}},)"
              R"("Pattern":{"Normal":{"Pwr":"","Attn":""},"Failure":{"Pwr":"","Attn":""},)"
              R"("Rebuild":{"Pwr":"","Attn":""},"Locate":{"Pwr":"","Attn":""}},"SpecialPattern":{}})");
}

TEST(LedDocument, JsonKeepsListsAndSpecialPatterns) {
    nlohmann::ordered_json j = ConvertLedConf(FullWire());
    // In JSON the address list is a plain array of the same eight-digit texts as in YAML.
    EXPECT_EQ(j["LedBdf"].dump(), R"(["0x01000100","0x10004100","0x00000000"])");
    // Steps keep their wire order. Each step becomes LedType, Stat and Ms, with type and state
    // written as words.
    EXPECT_EQ(j["SpecialPattern"]["missing"].dump(),
              R"([{"LedType":"attn","Stat":"on","Ms":500},{"LedType":"pwr","Stat":"off","Ms":0}])");
    // attn_state entry 2 (0x12) fills Attn.Blink.
    EXPECT_EQ(j["State"]["Attn"]["Blink"], "0x12");
}

// Which texts a YAML 1.1 reader would take for another type or text, seen through the vendor line.
TEST(LedDocument, QuotesTextsThatReadAsAnotherType) {
    struct Case {
        std::string text;
        std::string line;
    };
    // Quoted cases are texts a YAML 1.1 reader would take as a boolean, number, base-60 value,
    // null, date or empty value. Plain cases only look close: "0xg1" is not hex, and "only" merely
    // starts with "on". The last case holds control characters, so it is quoted and escaped.
    for (const Case& c : {Case{"on", R"(vendor: "on")"},
                          Case{"Off", R"(vendor: "Off")"},
                          Case{"yes", R"(vendor: "yes")"},
                          Case{"n", R"(vendor: "n")"},
                          Case{"0x00000100", R"(vendor: "0x00000100")"},
                          Case{"42", R"(vendor: "42")"},
                          Case{"-1_000", R"(vendor: "-1_000")"},
                          Case{"0755", R"(vendor: "0755")"},
                          Case{"1.5e+3", R"(vendor: "1.5e+3")"},
                          Case{".inf", R"(vendor: ".inf")"},
                          Case{"190:20:30", R"(vendor: "190:20:30")"},
                          Case{"null", R"(vendor: "null")"},
                          Case{"~", R"(vendor: "~")"},
                          Case{"2001-12-14", R"(vendor: "2001-12-14")"},
                          Case{"", R"(vendor: "")"},
                          Case{"blink", "vendor: blink"},
                          Case{"Intel", "vendor: Intel"},
                          Case{"0xg1", "vendor: 0xg1"},
                          Case{"only", "vendor: only"},
                          Case{"Off\r\r", R"(vendor: "Off\r\r")"}}) {
        // Only Vendor is set. The line is searched with a newline on each side, so it cannot match
        // part of another line.
        LedConfig doc;
        doc.Vendor = c.text;
        auto yaml = EncodeLedYaml(doc);
        ASSERT_TRUE(yaml);
        EXPECT_NE(yaml->find("\n" + c.line + "\n"), std::string::npos) << c.text << "\n" << *yaml;
    }
}

// ---------------------------------------------------------------------------
// SED key file

std::map<std::string, std::string> Keys(const zqapi::SedConfig& config) {
    // Flattens the key map to GUID → first range key. The check fails whenever a GUID does not
    // carry exactly one range key.
    std::map<std::string, std::string> keys;
    for (const auto& [id, key] : config.key_map()) {
        EXPECT_EQ(key.range_key_size(), 1);
        keys[id] = key.range_key().at(0);
    }
    return keys;
}

TEST(SedKeyFile, ReadsValidFiles) {
    struct Case {
        std::string content;
        std::map<std::string, std::string> keys;
    };
    for (const Case& c : {
             // Empty text, and lines holding only blanks or line ends, give no keys and no error.
             Case{"", {}}, Case{"\n \n\r\n", {}},
             Case{"nqn.a,K1\nt10.b,K2\nnaa.c,K3", {{"nqn.a", "K1"}, {"t10.b", "K2"}, {"naa.c", "K3"}}},
             Case{"  nqn.a , K 1 \r\n", {{"nqn.a", "K1"}}},       // blanks removed, CRLF ends a line
             Case{"nqn.a,\n", {{"nqn.a", ""}}},                   // empty key
             Case{"nqn.a,old\nnqn.a,new\n", {{"nqn.a", "new"}}},  // the later line wins
             Case{"nqn.a,\tK\n", {{"nqn.a", "\tK"}}},             // tabs are not blanks
             Case{"nqn.a,K\r", {{"nqn.a", "K\r"}}},               // a lone CR stays
         }) {
        // The second argument is the file name that error texts quote.
        auto parsed = ParseSedKeyText(c.content, "k.txt");
        ASSERT_TRUE(parsed) << c.content << ": " << parsed.error().message();
        EXPECT_EQ(Keys(*parsed), c.keys) << c.content;
    }
}

TEST(SedKeyFile, ErrorsNeverShowKeys) {
    struct Case {
        std::string content;
        std::string error;
    };
    for (const Case& c : {
             // Error texts replace everything after the first comma with ***, and the whole line
             // when there is no comma. Line numbers count blank lines, as in the second case where
             // two CRLF lines come first.
             Case{"nqn.a,K1\n\nnqn.b,SECRET,x\n", "Invalid format in file k.txt, line 3: nqn.b,***"},
             Case{"\r\n\r\nnqn.bSECRET\n", "Invalid format in file k.txt, line 3: ***"},
             Case{" , SECRET , \n", "Invalid format in file k.txt, line 1: ,***"},
             Case{"SECRET,nqn.a\n", "Invalid GUID: ***"},    // swapped columns
             Case{"NQN.a,SECRET\n", "Invalid GUID: NQN.a"},  // a known prefix in another case shows
             Case{"Naa.1,SECRET\n", "Invalid GUID: Naa.1"}, Case{"nqn,SECRET\n", "Invalid GUID: ***"},
             Case{",SECRET\n", "Invalid GUID: ***"},
             Case{"nqn.a,K\nnqn.b,K,\nbad\n", "Invalid format in file k.txt, line 2: nqn.b,***"},  // first error
         }) {
        auto parsed = ParseSedKeyText(c.content, "k.txt");
        ASSERT_FALSE(parsed) << c.content;
        EXPECT_EQ(parsed.error().message(), c.error);
        // Whatever the error, the key text must not appear in the message.
        EXPECT_EQ(parsed.error().message().find("SECRET"), std::string::npos);
    }
}

TEST(SedKeyFile, ReadErrorsNameTheFile) {
    // The process ID in the directory name keeps test processes running at the same time from
    // sharing it.
    auto dir = std::filesystem::temp_directory_path() / ("zq-sedkey-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto missing = ReadSedKey((dir / "missing.txt").string());
    ASSERT_FALSE(missing);
    // A missing path fails at open. A directory opens but fails at read, and each message names
    // the path.
    EXPECT_EQ(missing.error().message(), "open " + (dir / "missing.txt").string() + ": no such file or directory");
    auto directory = ReadSedKey(dir.string());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().message(), "read " + dir.string() + ": is a directory");
    // The blank after the comma is trimmed, so the stored key is "K".
    std::ofstream(dir / "k.txt") << "naa.5000c500a1b2c3d4, K\n";
    auto ok = ReadSedKey((dir / "k.txt").string());
    ASSERT_TRUE(ok);
    EXPECT_EQ(Keys(*ok), (std::map<std::string, std::string>{{"naa.5000c500a1b2c3d4", "K"}}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace subcmd
