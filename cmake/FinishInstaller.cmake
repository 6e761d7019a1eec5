# Adds to the installer that wixl made what wixl 0.101 cannot write, with msitools' msibuild:
# - the upgrade that also replaces a build of the same version (MajorUpgrade's
#   AllowSameVersionUpgrades; wixl ignores IncludeMaximum), so that a rebuilt installer, or the
#   other of the two installers, replaces the one installed instead of going beside it;
# - the installation folder at the end of the system PATH, taken off again on removal (the
#   Environment table: a plain registry value would overwrite PATH, and not undo itself);
# - each program's version in the File table, as Windows Installer compares them;
# - the custom actions that keep the folder of an earlier installation and give Apps the folder
#   and the readme, in their places (wixl puts one before every action it is told to follow).
#   cmake -D MSIBUILD=... -D MSIINFO=... -D MSI=... -D VERSION=1.7.0 -D PROGRAMS=a.exe,b.exe -P FinishInstaller.cmake
cmake_minimum_required(VERSION 3.25)

get_filename_component(_folder ${MSI} DIRECTORY)
set(_environment ${_folder}/Environment.idt)
# Name: "=" set on installing, "-" taken off on removing, "*" the system's variable; the value
# "[~];" keeps what PATH held and adds the folder at its end.
file(WRITE ${_environment}
    "Environment\tName\tValue\tComponent_\n"
    "s72\tl255\tL255\ts72\n"
    "Environment\tEnvironment\n"
    "PathEntry\t=-*PATH\t[~];[INSTALLDIR]\tInstallFolder\n")

# The attributes are part of the Upgrade table's key, which no query may change: the table is
# read out, changed and put back. 513: msidbUpgradeAttributesMigrateFeatures and
# msidbUpgradeAttributesVersionMaxInclusive.
set(_upgrade ${_folder}/Upgrade.idt)
execute_process(COMMAND ${MSIINFO} export ${MSI} Upgrade OUTPUT_VARIABLE _rows
    RESULT_VARIABLE _result)
string(REGEX REPLACE "\t1\t([^\t\n]*)\tWIX_UPGRADE_DETECTED" "\t513\t\\1\tWIX_UPGRADE_DETECTED"
    _changed "${_rows}")
if(NOT _result EQUAL 0 OR _changed STREQUAL _rows)
    message(FATAL_ERROR "${MSI}: no upgrade of older versions to include the same version in")
endif()
file(WRITE ${_upgrade} "${_changed}")

set(_queries
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    # After AppSearch has found the earlier folder, before the folders are settled.
    "UPDATE `InstallExecuteSequence` SET `Sequence` = 990 WHERE `Action` = 'KeepInstallDir'"
    "UPDATE `InstallUISequence` SET `Sequence` = 990 WHERE `Action` = 'KeepInstallDir'"
    # Once the folders are settled.
    "UPDATE `InstallExecuteSequence` SET `Sequence` = 1001 WHERE `Action` = 'SetInstallLocation'"
    "UPDATE `InstallExecuteSequence` SET `Sequence` = 1002 WHERE `Action` = 'SetHelpLink'")
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" _version "${VERSION}")
string(REPLACE "," ";" _programs "${PROGRAMS}")
foreach(program IN LISTS _programs)
    list(APPEND _queries
        "UPDATE `File` SET `Version` = '${_version}.0' WHERE `FileName` = '${program}'")
endforeach()

set(_arguments)
foreach(query IN LISTS _queries)
    list(APPEND _arguments -q "${query}")
endforeach()
execute_process(COMMAND ${MSIBUILD} ${MSI} -i ${_environment} -i ${_upgrade} ${_arguments}
    RESULT_VARIABLE _result)
file(REMOVE ${_environment} ${_upgrade})
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "msibuild could not complete ${MSI}")
endif()
