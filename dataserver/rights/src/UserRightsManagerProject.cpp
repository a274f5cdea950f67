#include "dataserver/rights/UserRightsManagerProject.h"

CUserRightsManagerProject::CUserRightsManagerProject(int64_t projectId, int32_t rights)
    : m_projectId(projectId), m_rights(ToRightsLevel(rights)) {}

CUserRightsManagerProject::~CUserRightsManagerProject() = default;
