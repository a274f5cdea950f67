/*
 * Exercises a registry kept in one text file: values set through CPlatformRegistryFile are read
 * back, and the file's text is compared byte for byte or replaced with damaged text. The fixture
 * gives each test a folder of its own, and its helpers work on the same path as the registry
 * object. The last test has two forked processes change one file at once, so values have to
 * survive in the file and not in an object's memory.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "PlatformTestFolder.h"
#include "platform/ForkedChild.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 60000;

constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QVServer";

PlatformRegistryValue Text(const std::string& name, const std::string& text,
                           EPlatformRegistryType type = EPlatformRegistryType::kString) {
  PlatformRegistryValue value;
  value.name = name;
  value.type = type;
  value.text = text;
  return value;
}

PlatformRegistryValue Number(const std::string& name, uint32_t number) {
  PlatformRegistryValue value;
  value.name = name;
  value.type = EPlatformRegistryType::kDword;
  value.dword = number;
  return value;
}

class PlatformRegistryTest : public testing::Test {
 protected:
  [[nodiscard]] std::string Contents() const { return m_folder.ReadText("registry"); }
  void Write(const std::string& text) const { m_folder.WriteText("registry", text); }
  // Reads through a new registry object, so the values come from the file and not from the object
  // that set them.
  [[nodiscard]] std::vector<PlatformRegistryValue> ValuesOf(const std::string& key) const {
    std::vector<PlatformRegistryValue> values;
    EXPECT_EQ(CPlatformRegistryFile(m_path).GetValues(key, &values), EPlatformRegistryResult::kOk);
    return values;
  }

  // Must stay declared before m_path: members are initialised in declaration order, and m_path
  // asks this folder for its path.
  CPlatformTestFolder m_folder{"registry"};
  const std::string m_path = m_folder.PathOf("registry");
};

TEST_F(PlatformRegistryTest, ValuesComeBackAsTheyWereSetAndTheFileShowsThem) {
  CPlatformRegistryFile registry(m_path);
  // The third text is given its length, 19, because it holds a zero byte that would otherwise end
  // it after "nul". An empty name with an empty text is a valid value too.
  const std::vector<PlatformRegistryValue> values = {
      Text("EventMessageFile", "/opt/qv/bin/QVServer", EPlatformRegistryType::kExpandString),
      Number("TypesSupported", 7),
      Text("Odd \"name\"\\", std::string("tab\there\nnul\0end\x7F\xC3\xA4", 19)),
      Text("", ""),
  };
  ASSERT_EQ(registry.SetValues(kKey, values), EPlatformRegistryResult::kOk);
  EXPECT_EQ(ValuesOf(kKey), values);
  // Quotes and backslashes get a backslash in front, control bytes and 0x7F become \x with two
  // upper-case hex digits, and bytes from 0x80 up stay as they are. Numbers take eight hex digits,
  // so 7 is written as 00000007.
  EXPECT_EQ(Contents(), std::string("QVRegistry 1\n[") + kKey +
                            "]\n"
                            "\"EventMessageFile\"=expand_sz:\"/opt/qv/bin/QVServer\"\n"
                            "\"TypesSupported\"=dword:00000007\n"
                            "\"Odd \\\"name\\\"\\\\\"=sz:\"tab\\x09here\\x0Anul\\x00end\\x7F\xC3\xA4\"\n"
                            "\"\"=sz:\"\"\n");
  struct stat status {};
  ASSERT_EQ(stat(m_path.c_str(), &status), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  PlatformRegistryValue one;
  EXPECT_EQ(registry.GetValue(kKey, "TypesSupported", &one), EPlatformRegistryResult::kOk);
  EXPECT_EQ(one, Number("TypesSupported", 7));
  // Names are matched by case, and a failed lookup resets the output, which still held the value
  // found before.
  EXPECT_EQ(registry.GetValue(kKey, "typessupported", &one), EPlatformRegistryResult::kNotFound);
  EXPECT_EQ(one, PlatformRegistryValue());
  EXPECT_EQ(registry.GetValue("SYSTEM\\Other", "TypesSupported", &one), EPlatformRegistryResult::kNotFound);
}

TEST_F(PlatformRegistryTest, ASecondSetReplacesValuesOfTheSameNameAndKeepsOtherKeys) {
  CPlatformRegistryFile registry(m_path);
  ASSERT_EQ(registry.SetValues("A", std::vector{Number("N", 1), Text("T", "one")}), EPlatformRegistryResult::kOk);
  // A key without values is stored as well: reading it later gives kOk and an empty list, not
  // kNotFound.
  ASSERT_EQ(registry.SetValues("B", {}), EPlatformRegistryResult::kOk);
  ASSERT_EQ(registry.SetValues("A", std::vector{Text("T", "two"), Number("M", 3)}), EPlatformRegistryResult::kOk);
  // T is replaced where it stood, N is kept and M is added at the end, so the order of first
  // setting holds.
  EXPECT_EQ(ValuesOf("A"), (std::vector{Number("N", 1), Text("T", "two"), Number("M", 3)}));
  EXPECT_TRUE(ValuesOf("B").empty());
  EXPECT_EQ(registry.SetValues("", {}), EPlatformRegistryResult::kInvalidName);
  // A closing bracket would end the key's header line early, and a line break would split it.
  EXPECT_EQ(registry.SetValues("A]", {}), EPlatformRegistryResult::kInvalidName);
  EXPECT_EQ(registry.SetValues("line\nbreak", {}), EPlatformRegistryResult::kInvalidName);
}

TEST_F(PlatformRegistryTest, ADamagedFileIsNeitherReadNorReplaced) {
  // Each text breaks the format in its own way, such as a value before any key, seven hex digits
  // instead of eight, a name or key given twice, or a last line without its line break.
  const char* damaged[] = {
      "",
      "QVRegistry 2\n",
      "QVRegistry 1\n\"N\"=dword:00000001\n",
      "QVRegistry 1\n[A]\n\"N\"=dword:0000001\n",
      "QVRegistry 1\n[A]\n\"N\"=dword:0000000G\n",
      "QVRegistry 1\n[A]\n\"N\"=qword:00000001\n",
      "QVRegistry 1\n[A]\n\"N\"=sz:\"open\n",
      "QVRegistry 1\n[A]\n\"N\"=sz:\"bad \\q escape\"\n",
      "QVRegistry 1\n[A]\n\"N\"=sz:\"x\" trailing\n",
      "QVRegistry 1\n[A]\n\"N\"=sz:\"x\"\n\"N\"=sz:\"y\"\n",
      "QVRegistry 1\n[A]\n[A]\n",
      "QVRegistry 1\n[]\n",
      "QVRegistry 1\n\n",
      "QVRegistry 1\n[A]",
  };
  CPlatformRegistryFile registry(m_path);
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    Write(text);
    std::vector<PlatformRegistryValue> values;
    EXPECT_EQ(registry.GetValues("A", &values), EPlatformRegistryResult::kDamaged);
    EXPECT_EQ(registry.SetValues("A", std::vector{Number("N", 2)}), EPlatformRegistryResult::kDamaged);
    // A set on a damaged file must leave its bytes alone, so that nothing still in it is lost.
    EXPECT_EQ(Contents(), text);
  }
  Write(std::string(kPlatformRegistryMaxFileSize + 1, 'x'));
  EXPECT_EQ(registry.SetValues("A", {}), EPlatformRegistryResult::kDamaged);
}

TEST_F(PlatformRegistryTest, AFileCutAnywhereButAtALineEndIsDamage) {
  CPlatformRegistryFile registry(m_path);
  ASSERT_EQ(registry.SetValues("A", std::vector{Text("T", "some text"), Number("N", 9)}), EPlatformRegistryResult::kOk);
  const std::string whole = Contents();
  // Tries each prefix shorter than the file, from the empty one up to the one lacking just the
  // last line break.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Write(whole.substr(0, length));
    std::vector<PlatformRegistryValue> values;
    const EPlatformRegistryResult result = registry.GetValues("A", &values);
    const bool atLineEnd = length > 0 && whole[length - 1] == '\n';
    if (!atLineEnd) {
      EXPECT_EQ(result, EPlatformRegistryResult::kDamaged);
    } else {
      // Not damaged does not mean kOk: the cut after 13 bytes leaves only the first line, where
      // key A is missing.
      EXPECT_NE(result, EPlatformRegistryResult::kDamaged);
    }
  }
}

// Each set has to read, merge and store as one step across processes. Otherwise one writer would
// store a file without the value the other had just added.
TEST_F(PlatformRegistryTest, TwoProcessesChangingTheFileAtOnceBothKeepEveryValue) {
  constexpr int32_t kValuesEach = 60;
  const std::string path = m_path;
  CPlatformForkedChild writers[2];
  for (int32_t w = 0; w < 2; ++w) {
    ASSERT_TRUE(CPlatformForkedChild::Start(
        [path, w](CPlatformForkedChild::CReporter&) -> int32_t {
          CPlatformRegistryFile registry(path);
          for (int32_t i = 0; i < kValuesEach; ++i) {
            const std::vector values = {Text("Shared", "writer " + std::to_string(w)),
                                        Number("W" + std::to_string(w) + "_" + std::to_string(i),
                                               static_cast<uint32_t>(i))};
            // The exit code carries the failure, because a test expectation failing in the child
            // would not be recorded in the parent.
            if (registry.SetValues(kKey, values) != EPlatformRegistryResult::kOk) {
              return 1;
            }
          }
          return 0;
        },
        &writers[w]));
  }
  for (CPlatformForkedChild& writer : writers) {
    int32_t exitCode = -1;
    ASSERT_TRUE(writer.WaitForExit(kBoundMs, &exitCode));
    EXPECT_EQ(exitCode, 0);
  }
  CPlatformRegistryFile registry(m_path);
  for (int32_t w = 0; w < 2; ++w) {
    for (int32_t i = 0; i < kValuesEach; ++i) {
      PlatformRegistryValue value;
      const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
      ASSERT_EQ(registry.GetValue(kKey, name, &value), EPlatformRegistryResult::kOk) << name;
      EXPECT_EQ(value.dword, static_cast<uint32_t>(i));
    }
  }
  // 60 values of each writer and the one shared name make 121; setting "Shared" 120 times must not
  // add entries.
  EXPECT_EQ(ValuesOf(kKey).size(), static_cast<size_t>(1 + 2 * kValuesEach));
}

}  // namespace
