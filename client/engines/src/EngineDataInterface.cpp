/*
 * Defines the destructors of the two interfaces out of line, with default behaviour.
 */
#include "client/engines/EngineDataInterface.h"

CEngineProgressInterface::~CEngineProgressInterface() = default;

CEngineDataInterface::~CEngineDataInterface() = default;
