/*
 * Gives each kind of index file its own name. BuildFilePath asks for the name when an owner is set
 * and joins it to the owner's database folder; everything else about loading and changing records
 * is the same code for all kinds. Names must differ between kinds kept in one folder, or two
 * managers would work on the same file.
 */
#include "storage/CoreDBIndexKinds.h"

// Called while the path is being built, before any file is open, so the name cannot depend on
// loaded data.
CCoreString CProjectIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CFileIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CFileVersionIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CLabelIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CVersionControlIndexManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CBranchDataIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CMergeDataIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CRenameDataIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CUnbasedDataIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CMoveDataIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CTextDataIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CCoreDBAccumulationDataIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CCoreDBChangeSetCategoryIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CCoreDBChangeSetIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CCoreDBChangeSetActivityIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CCoreDBChangeSetActivityEntityIndexFileManager::GetFileName() const { return CCoreString(kFileName); }

CCoreString CCoreDBChangeSetAssociationIndexFileManager::GetFileName() const { return CCoreString(kFileName); }
