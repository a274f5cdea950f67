/*
 * Makes one project's entry of the rights matrix; both constructors put the raw level through
 * ToRightsLevel, and the second also keeps a pointer to a change count.
 */
#include "dataserver/rights/UserRightsManagerProject.h"

CUserRightsManagerProject::CUserRightsManagerProject(int64_t projectId, int32_t rights)
    : m_projectId(projectId), m_rights(ToRightsLevel(rights)) {}

CUserRightsManagerProject::CUserRightsManagerProject(int64_t projectId, int32_t rights,
                                                     std::atomic<uint64_t>* changeCount)
    : m_projectId(projectId), m_rights(ToRightsLevel(rights)), m_changeCount(changeCount) {}

CUserRightsManagerProject::~CUserRightsManagerProject() = default;
