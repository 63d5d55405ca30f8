# The version is the host package's.
include("${CMAKE_CURRENT_LIST_DIR}/host_package.cmake")
if(rigwatchHostNlohmannPackage)
  include("${rigwatchHostNlohmannPackage}/nlohmann_jsonConfigVersion.cmake")
else()
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
