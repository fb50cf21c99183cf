// The roots of the desktop scope on Windows, as the generated search script
// names them: the current user's desktop, the common desktop, the Desktop
// folder of every folder under the users' root (C:/Users; hidden ones
// included) except Default, Default User and All Users, and the users'
// root's Public/Desktop. Each text is listed once (as written: the same
// folder named two ways is walked twice, its files reported once); blank
// and missing entries are dropped.
#pragma once

#include <string>
#include <vector>

#include "scope/scope.h"

namespace tarv_scope {

std::vector<std::string> desktop_roots(const SearchEnvironment& env);

}  // namespace tarv_scope
