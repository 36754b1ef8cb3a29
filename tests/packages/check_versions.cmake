# Every binding manifest that states a version states the project's: the
# .NET project, and the npm package and its lock file in npm's three-part
# form, MAJOR.MINOR.(1000 * PATCH + TWEAK), which keeps the order of versions
# (1.0.0.5 is 1.0.5, 1.0.1.0 is 1.0.1000).
# (The Python package's tests compare its __version__, which its pyproject.toml
# takes, with the project's.) Run with -DVERSION=<version> -DSOURCE=<folder>.
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
list(GET parts 3 tweak)
math(EXPR npm_patch "1000 * ${patch} + ${tweak}")
set(npm_version "${major}.${minor}.${npm_patch}")

set(faults "")
function(expect what found wanted)
  if(NOT found STREQUAL wanted)
    set(faults "${faults}\n  ${what}: '${found}', expected '${wanted}'" PARENT_SCOPE)
  endif()
endfunction()

file(READ ${SOURCE}/bindings/dotnet/KorinEncrypt.csproj project)
string(REGEX MATCH "<Version>([^<]*)</Version>" _ "${project}")
expect(".NET project" "${CMAKE_MATCH_1}" "${VERSION}")

file(READ ${SOURCE}/bindings/node/package.json manifest)
string(JSON found GET "${manifest}" version)
expect("npm package.json" "${found}" "${npm_version}")
file(READ ${SOURCE}/bindings/node/package-lock.json lock)
string(JSON found GET "${lock}" version)
expect("npm package-lock.json" "${found}" "${npm_version}")
string(JSON found GET "${lock}" packages "" version)
expect("npm package-lock.json, its root package" "${found}" "${npm_version}")

if(faults)
  message(FATAL_ERROR "versions that are not the project's ${VERSION}:${faults}")
endif()
message(STATUS "every manifest states ${VERSION} (npm: ${npm_version})")
