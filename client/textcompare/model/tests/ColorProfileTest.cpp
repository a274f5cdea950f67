/*
 * Checks that colour profiles are created on a first start, written to the client options file and
 * read back unchanged, and that a profile which cannot be stored leaves the file alone. The tests
 * that save open a store on a path in a temporary folder, load a manager from it, change profiles
 * and save. They then open a second store on the same path, so that what they compare has been
 * through the file. The remaining tests fill a manager in memory with CreateDefaultProfiles and
 * look at reading an absent option, choosing by file name, copying and removal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/textcompare/model/ColorProfileOptions.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/KeySettings.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

// A client options file in a temporary folder, and stores opened on it.
class ColorProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Points the key settings at a file that does not exist, so the tests run on the defaults
    // whatever the machine has configured.
    ASSERT_EQ(CKeySettings::Reload(m_folder.PathOf("no-keys.conf").c_str()), EKeySettingsStatus::kDefaults);
  }
  // A store on the file, loaded when the file exists.
  std::unique_ptr<CApplicationOptions> OpenOptions() {
    auto options = std::make_unique<CApplicationOptions>();
    options->SetFilePath(m_folder.PathOf("QVClient.cfg").c_str());
    if (m_folder.FileExists("QVClient.cfg")) {
      // A first call finds no file and returns a store that was not loaded. EXPECT is used because
      // the ASSERT macros return without a value, which a function with a result does not allow.
      EXPECT_EQ(options->Load(), EOptionsLoadResult::kLoaded);
    }
    return options;
  }
  [[nodiscard]] std::vector<uint8_t> FileBytes() const { return m_folder.ReadFile("QVClient.cfg"); }

  // Must stay above m_userData, whose initialiser reads the folder's path. Destruction runs the
  // other way, so the environment variable is dealt with before the folder goes.
  CTemporaryFolder m_folder{"colorprofiles"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
};

bool HasKeyword(const CFileColorProfileEntry& profile, const char* keyword) {
  const std::vector<CCoreString>& keywords = profile.GetKeywords();
  return std::any_of(keywords.begin(), keywords.end(), [&](const CCoreString& k) { return k == keyword; });
}

TEST_F(ColorProfileTest, AFirstStartCreatesAndSavesTheBuiltInProfiles) {
  auto options = OpenOptions();
  // Shows that the store holds no profiles yet, so the ones found after LoadProfiles were created
  // by it.
  ASSERT_EQ(options->FindColorProfiles(), nullptr);
  CFileColorProfileManager profiles(options.get());
  ASSERT_TRUE(profiles.LoadProfiles());
  struct Expected {
    const char* name;
    size_t keywords;
  };
  // Listed in id order: the loop uses the same index for this table, for GetProfile and for the
  // expected id. The later lookups of profiles 4, 1 and 8 rest on that order too.
  const Expected expected[] = {{"C/C++", 77}, {"Assembler", 304}, {"Resource Scripts", 60},
                               {"C#", 89},    {"Basic", 146},     {"Java", 51},
                               {"XML", 20},   {"HTML", 124},      {"PHP", 329}};
  ASSERT_EQ(profiles.GetProfileCount(), CFileColorProfileManager::kBuiltInProfileCount);
  for (int32_t i = 0; i < profiles.GetProfileCount(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const CFileColorProfileEntry* profile = profiles.GetProfile(i);
    EXPECT_TRUE(profile->GetName() == expected[i].name);
    EXPECT_EQ(profile->GetKeywords().size(), expected[i].keywords);
    EXPECT_EQ(profile->GetId(), i);
    EXPECT_EQ(profile->GetOwner(), &profiles);
  }
  const CFileColorProfileEntry& basic = *profiles.GetProfile(4);
  EXPECT_TRUE(basic.GetLineCommentStart() == "'");
  const CFileColorProfileEntry& assembler = *profiles.GetProfile(1);
  EXPECT_TRUE(HasKeyword(assembler, "ERRDEF"));
  EXPECT_FALSE(HasKeyword(assembler, "EFFDEF"));
  EXPECT_FALSE(assembler.GetCaseSensitive());
  const CFileColorProfileEntry& php = *profiles.GetProfile(8);
  EXPECT_TRUE(HasKeyword(php, "use"));
  EXPECT_TRUE(HasKeyword(php, "var"));
  EXPECT_FALSE(HasKeyword(php, "mysql_connect"));

  // The test itself does not call Save, so the file is there because LoadProfiles wrote the
  // profiles it had created.
  ASSERT_TRUE(m_folder.FileExists("QVClient.cfg"));
  auto reopened = OpenOptions();
  ASSERT_NE(reopened->FindColorProfiles(), nullptr);
  EXPECT_EQ(reopened->FindColorProfiles()->GetEntryCount(), CFileColorProfileManager::kBuiltInProfileCount);
}

TEST_F(ColorProfileTest, EveryFieldSurvivesTheOptionsFile) {
  auto options = OpenOptions();
  CFileColorProfileManager profiles(options.get());
  ASSERT_TRUE(profiles.LoadProfiles());
  CFileColorProfileEntry& changed = *profiles.GetProfile(2);
  CFileColorProfileFont font;
  font.m_face = "DejaVu Sans Mono";
  font.m_height = -15;
  font.m_weight = 700;
  font.m_italic = 1;
  font.m_underline = 1;
  font.m_strikeOut = 1;
  font.m_charSet = 0;
  font.m_quality = 3;
  font.m_pitchAndFamily = 49;
  changed.SetFont(CFileColorProfileEntry::kKeyword, font);
  changed.SetColour(CFileColorProfileEntry::kBlock, ProfileRGB(1, 2, 3));
  // The values alternate, so two neighbouring switches swapped on the way through the file would
  // show.
  changed.SetSwitches(false, true, false, true);
  changed.SetBlockCommentStart("(*");
  changed.SetBlockCommentEnd("*)");
  // The blanks around the word are cut off on adding; the reloaded profile is searched for
  // "spaced".
  changed.AddKeyword("  spaced  ");
  ASSERT_TRUE(profiles.Save());

  auto reopened = OpenOptions();
  CFileColorProfileManager loaded(reopened.get());
  ASSERT_TRUE(loaded.LoadProfiles());
  // Has to hold before the loop, which uses one index for both managers. The loop also covers the
  // profiles that were not changed, since a badly written record could shift those after it.
  ASSERT_EQ(loaded.GetProfileCount(), profiles.GetProfileCount());
  for (int32_t i = 0; i < loaded.GetProfileCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(loaded.GetProfile(i)->HasSameFields(*profiles.GetProfile(i)));
  }
  EXPECT_TRUE(HasKeyword(*loaded.GetProfile(2), "spaced"));
}

// Regression: a profile that cannot be stored used to cost every profile
// after it, the file being written with the list cut short.
TEST_F(ColorProfileTest, ARefusedRecordLeavesTheFileAsItWas) {
  auto options = OpenOptions();
  CFileColorProfileManager profiles(options.get());
  ASSERT_TRUE(profiles.LoadProfiles());
  // LoadProfiles has already saved the built-in profiles, so there is a complete file to compare
  // with after the refused save.
  const std::vector<uint8_t> before = FileBytes();
  ASSERT_FALSE(before.empty());
  CFileColorProfileFont font;
  // 40 bytes are more than a record takes for the face name. Profile 3 is in the middle of the
  // list, so a list cut short at it would also lose the profiles behind it.
  font.m_face = std::string(40, 'F').c_str();
  profiles.GetProfile(3)->SetFont(CFileColorProfileEntry::kComment, font);
  EXPECT_FALSE(profiles.Save());
  EXPECT_EQ(FileBytes(), before);
  // Reads from the same store that the refused Save was meant to change. It must still hold the
  // full list and the old face name, and not just the file on disk.
  CFileColorProfileManager stored(options.get());
  ASSERT_TRUE(GetColorProfiles(*options, stored));
  EXPECT_EQ(stored.GetProfileCount(), CFileColorProfileManager::kBuiltInProfileCount);
  EXPECT_TRUE(stored.GetProfile(3)->GetFont(CFileColorProfileEntry::kComment).m_face == "Courier New");

  // 31 bytes still fit, whole.
  font.m_face = std::string(31, 'F').c_str();
  profiles.GetProfile(3)->SetFont(CFileColorProfileEntry::kComment, font);
  EXPECT_TRUE(profiles.Save());
  // A newly opened store takes the profiles from the file, so this shows that the 31 bytes got
  // there uncut. The manager whose save was refused can save again once the name fits.
  ASSERT_TRUE(GetColorProfiles(*OpenOptions(), stored));
  EXPECT_TRUE(stored.GetProfile(3)->GetFont(CFileColorProfileEntry::kComment).m_face == font.m_face);
}

TEST_F(ColorProfileTest, ReadingAMissingOrEmptyOption) {
  auto options = OpenOptions();
  CFileColorProfileManager profiles;
  (void)profiles.CreateDefaultProfiles();
  ASSERT_EQ(profiles.GetProfileCount(), CFileColorProfileManager::kBuiltInProfileCount);
  // A missing option leaves the manager's profiles in place, whereas an option that exists but is
  // empty clears them. Both return false, so a caller must look at the count to tell them apart.
  EXPECT_FALSE(GetColorProfiles(*options, profiles));
  EXPECT_EQ(profiles.GetProfileCount(), CFileColorProfileManager::kBuiltInProfileCount);
  ASSERT_NE(options->GetOrCreateColorProfiles(), nullptr);
  EXPECT_FALSE(GetColorProfiles(*options, profiles));
  EXPECT_EQ(profiles.GetProfileCount(), 0);
}

TEST_F(ColorProfileTest, FileNamesChooseTheirProfile) {
  CFileColorProfileManager profiles;
  (void)profiles.CreateDefaultProfiles();
  struct Case {
    const char* file;
    const char* profile;
  };
  // The ending matches whatever its case, as main.CPP shows. An unknown ending or an empty name
  // gives nullptr, so callers need a fallback such as GetDefaultProfile.
  const Case cases[] = {
      {"main.CPP", "C/C++"}, {"x.hxx", "C/C++"}, {"boot.asm", "Assembler"}, {"app.rc", "Resource Scripts"},
      {"a.cs", "C#"},        {"m.vbs", "Basic"}, {"Main.java", "Java"},     {"doc.xml", "XML"},
      {"i.htm", "HTML"},     {"p.php", "PHP"},   {"notes.txt", nullptr},    {"", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const CFileColorProfileEntry* found = profiles.FindProfileForFile(c.file);
    if (c.profile == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_TRUE(found->GetName() == c.profile);
    }
  }
  const CFileColorProfileEntry& fallback = profiles.GetDefaultProfile();
  EXPECT_TRUE(fallback.GetKeywords().empty());
  EXPECT_TRUE(fallback.GetFont(CFileColorProfileEntry::kText).m_face == "Courier New");
  EXPECT_EQ(fallback.GetColour(CFileColorProfileEntry::kComment), ProfileRGB(10, 140, 5));
}

TEST_F(ColorProfileTest, CopyRemoveAndTrim) {
  CFileColorProfileManager profiles;
  (void)profiles.CreateDefaultProfiles();
  CFileColorProfileEntry copy;
  // Copies the fields but not the tie to a manager: the copy has no owner, although HasSameFields
  // holds.
  copy.CopyFrom(*profiles.GetProfile(0));
  EXPECT_TRUE(copy.HasSameFields(*profiles.GetProfile(0)));
  EXPECT_EQ(copy.GetOwner(), nullptr);
  // Nothing is left of the word once its blanks are cut off, so it is refused.
  EXPECT_FALSE(copy.AddKeyword(" \t "));
  EXPECT_TRUE(profiles.RemoveProfile(profiles.GetProfile(0)));
  // The copy was not added to this manager, so there is nothing to remove and the count drops by
  // one in all.
  EXPECT_FALSE(profiles.RemoveProfile(&copy));
  EXPECT_EQ(profiles.GetProfileCount(), CFileColorProfileManager::kBuiltInProfileCount - 1);
  // This manager was built without an options store, and Save reports false.
  EXPECT_FALSE(profiles.Save());
}

}  // namespace
