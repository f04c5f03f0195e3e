# The product's web addresses and support address, shown and opened by the help actions. The
# defaults are placeholders; a release build sets the real ones.
set(MK_HOME_PAGE_URL "https://mnemark.example/" CACHE STRING "The product's home page")
set(MK_TIP_PAGE_URL "https://mnemark.example/support" CACHE STRING "The page that takes tips")
set(MK_PRIVACY_PAGE_URL "https://mnemark.example/privacy" CACHE STRING "The privacy policy")
set(MK_LICENSE_AGREEMENT_URL "https://mnemark.example/license" CACHE STRING
    "The licence agreement")
set(MK_SUPPORT_EMAIL "support@mnemark.example" CACHE STRING "The support e-mail address")

# Compiled as a source of its own, so that changing an address rebuilds one file.
function(mk_add_product_links target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(value IN ITEMS MK_HOME_PAGE_URL MK_TIP_PAGE_URL MK_PRIVACY_PAGE_URL
                         MK_LICENSE_AGREEMENT_URL MK_SUPPORT_EMAIL)
    if("${${value}}" MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "${value} must not hold quotes, back slashes or line breaks")
    endif()
  endforeach()
  set(source "${CMAKE_BINARY_DIR}/generated/help/mk_product_links.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT [=[
#include "help/mk_product_links.h"

const MkProductLinks &MkProductLinks::build()
{
    static const MkProductLinks links{
        QStringLiteral("@MK_HOME_PAGE_URL@"), QStringLiteral("@MK_TIP_PAGE_URL@"),
        QStringLiteral("@MK_PRIVACY_PAGE_URL@"), QStringLiteral("@MK_LICENSE_AGREEMENT_URL@"),
        QStringLiteral("@MK_SUPPORT_EMAIL@")};
    return links;
}
]=] @ONLY)
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" PROPERTIES SKIP_AUTOGEN ON)
endfunction()
