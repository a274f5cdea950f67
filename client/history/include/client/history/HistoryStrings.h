/*
 * Gives the texts of the change-set and branch-history views fixed numbers, so that code passes an
 * int32_t around and turns it into a CCoreString through HistoryText. The module name links the
 * two functions: RegisterHistoryStrings puts the table under it and HistoryText looks there.
 * Registration therefore has to come before the first lookup. A constant and its table entry are
 * tied by the number alone, so changing one means changing the other.
 */
#pragma once
// The numbered texts of the change-set and branch-history views, one table
// registered under kHistoryStringModule; HistoryText loads from it.
//
// Thread safety: constant data; RegisterHistoryStrings at start-up (tests
// call it too), HistoryText on any thread.

#include <cstdint>

#include "foundation/CoreString.h"

// Being inline, this is one variable for the whole program, so registration and lookup cannot
// drift apart on the name.
inline constexpr const char* kHistoryStringModule = "qv_client_history";

// Each id is written out instead of counted up, so adding or removing a line renumbers nothing
// else. The sequence has gaps, so a loop from the first id to the last would also ask for numbers
// that have no constant here.
inline constexpr int32_t kStringAddCategoryCaption = 8000;
inline constexpr int32_t kStringCategoryNameTaken = 8001;
inline constexpr int32_t kStringChangeSetNameTaken = 8002;
inline constexpr int32_t kStringParentCategory = 8003;
inline constexpr int32_t kStringAddChangeSetCaption = 8004;
// The other branch types are at 8691 to 8694, so a type cannot be added to this id as an offset:
// 8043 + 1 is 8044, the completed merge.
inline constexpr int32_t kStringBranchTypeBase = 8043;
inline constexpr int32_t kStringMergeCompleted = 8044;
inline constexpr int32_t kStringMergeInProgress = 8045;
inline constexpr int32_t kStringDeliveryToBase = 8046;
inline constexpr int32_t kStringNotCompleted = 8047;
inline constexpr int32_t kStringRebaseOfBranch = 8048;
inline constexpr int32_t kStringWorkspaceDeliveryToBase = 8049;
// Yes is 8086, not the next number, so a bool has to choose between the two constants; 8050 + 1
// names neither.
inline constexpr int32_t kStringNo = 8050;
inline constexpr int32_t kStringRangeExcludesAll = 8053;
inline constexpr int32_t kStringNamesNotShown = 8054;
inline constexpr int32_t kStringMergesNotShown = 8055;
inline constexpr int32_t kStringWorkspacesNotShown = 8056;
inline constexpr int32_t kStringTimeRangeTitle = 8057;
inline constexpr int32_t kStringBranchHistoryTitle = 8058;
inline constexpr int32_t kStringBranchHistoryToolBar = 8059;
inline constexpr int32_t kStringTipCopied = 8060;
inline constexpr int32_t kStringTipCreated = 8061;
inline constexpr int32_t kStringTipCreatedBy = 8062;
inline constexpr int32_t kStringTipBranch = 8063;
inline constexpr int32_t kStringTipSourceCreated = 8064;
inline constexpr int32_t kStringTipCompleted = 8068;
inline constexpr int32_t kStringTipOwner = 8069;
inline constexpr int32_t kStringTipDescription = 8070;
inline constexpr int32_t kStringTipStarted = 8071;
inline constexpr int32_t kStringTipMergeType = 8072;
inline constexpr int32_t kStringTipWorkspace = 8080;
inline constexpr int32_t kStringCloseForCompleteMerge = 8081;
inline constexpr int32_t kStringCloseForResumeMerge = 8082;
// The end comes before the start here, and again at 8111 and 8112, so the lower id is not the
// earlier time.
inline constexpr int32_t kStringSelectEndTime = 8083;
inline constexpr int32_t kStringSelectStartTime = 8084;
inline constexpr int32_t kStringCloseForStartMerge = 8085;
inline constexpr int32_t kStringYes = 8086;
inline constexpr int32_t kStringAssociationFailed = 8098;
inline constexpr int32_t kStringCheckInVersion = 8102;
inline constexpr int32_t kStringCheckInVersionUnknown = 8103;
inline constexpr int32_t kStringMergedInto = 8104;
inline constexpr int32_t kStringWorkspaceMergedInto = 8105;
inline constexpr int32_t kStringComparisonSide = 8106;
inline constexpr int32_t kStringActivityComparisonTitle = 8107;
inline constexpr int32_t kStringAssociatedComparisonTitle = 8108;
inline constexpr int32_t kStringChangeSetComparisonTitle = 8109;
inline constexpr int32_t kStringDatabaseComparisonTitle = 8110;
inline constexpr int32_t kStringEndTime = 8111;
inline constexpr int32_t kStringStartTime = 8112;
inline constexpr int32_t kStringActivityForPeriodToolBar = 8113;
inline constexpr int32_t kStringUser = 8114;
inline constexpr int32_t kStringActivityText = 8122;
inline constexpr int32_t kStringCategoryAndName = 8125;
inline constexpr int32_t kStringSelectAssociatedCaption = 8126;
inline constexpr int32_t kStringAssociationSelectionToolBar = 8127;
inline constexpr int32_t kStringEditCategoryFailed = 8128;
inline constexpr int32_t kStringNoSelectedWorkItemActivity = 8129;
inline constexpr int32_t kStringNoWorkItemActivity = 8130;
inline constexpr int32_t kStringNoChangeSetItems = 8131;
inline constexpr int32_t kStringEditChangeSetFailed = 8132;
inline constexpr int32_t kStringIncludedAssociationsKey = 8133;
inline constexpr int32_t kStringAssociationsCaption = 8134;
inline constexpr int32_t kStringAssociationsToolBar = 8135;
// The next constant is 8141, but 8138 and 8139 are in use:
// CChangeSetSelectionManager::GetPlaceholderText picks them by number.
inline constexpr int32_t kStringManagementCaption = 8136;
inline constexpr int32_t kStringManagementToolBar = 8137;
inline constexpr int32_t kStringPropertiesCaption = 8141;
inline constexpr int32_t kStringActivityDataMissing = 8142;
inline constexpr int32_t kStringSelectionCaption = 8144;
// CChangeSetSelectionDialog::kSelectionToolBarTitle repeats 8145 as its own literal, so both have
// to change together.
inline constexpr int32_t kStringSelectionToolBar = 8145;
inline constexpr int32_t kStringIncludeAssociatedQuestion = 8146;
// 8165 and 8166, just above this id, are also numbers GetPlaceholderText picks.
inline constexpr int32_t kStringWorkItemDisplayText = 8164;
inline constexpr int32_t kStringWorkItemActivityToolBar = 8168;
inline constexpr int32_t kStringAfterActivity = 8194;
inline constexpr int32_t kStringBeforeActivity = 8195;
inline constexpr int32_t kStringDeleteAssociationQuestion = 8230;
inline constexpr int32_t kStringDeleteQuestion = 8231;
// No fixed distance leads from an add caption to its edit caption: 8000 to 8250 is 250 for a
// category, 8004 to 8251 is 247 for a change set.
inline constexpr int32_t kStringEditCategoryCaption = 8250;
inline constexpr int32_t kStringEditChangeSetCaption = 8251;
inline constexpr int32_t kStringManageWorkItemActivityToolBar = 8569;
inline constexpr int32_t kStringInMerge = 8593;
inline constexpr int32_t kStringOutMerge = 8594;
inline constexpr int32_t kStringUserWorkspace = 8596;
inline constexpr int32_t kStringMovedNameTaken = 8602;
inline constexpr int32_t kStringNoActivityFound = 8612;
inline constexpr int32_t kStringNotApplicable = 8619;
// The status ids are spread out (8659, 8678, 8687), so a state needs an explicit case for its
// text, not arithmetic.
inline constexpr int32_t kStringStatusMergeInProgress = 8659;
inline constexpr int32_t kStringStatusCommittedFeature = 8678;
inline constexpr int32_t kStringStatusActive = 8687;
inline constexpr int32_t kStringBranchTypeFeature = 8691;
inline constexpr int32_t kStringBranchTypeMaintenance = 8692;
inline constexpr int32_t kStringBranchTypeUnmanaged = 8693;
inline constexpr int32_t kStringBranchTypeWorkspace = 8694;

// Makes the views' table the one of kHistoryStringModule.
void RegisterHistoryStrings();

// Text id of the views' table; empty when missing.
[[nodiscard]] CCoreString HistoryText(int32_t id);
