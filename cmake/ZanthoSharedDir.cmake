# ZANTHO_SHARED_DIR: the shared folder of test vectors and code-table data.
# The default is ../shared beside the source tree; -DZANTHO_SHARED_DIR=... names
# another. Only the cache entry is set here: a plain variable of the same name
# would hide a value given on the command line.
get_filename_component(_zantho_default_shared_dir "${CMAKE_SOURCE_DIR}/../shared" ABSOLUTE)
set(ZANTHO_SHARED_DIR "${_zantho_default_shared_dir}" CACHE PATH "The shared data folder (test vectors)")
unset(_zantho_default_shared_dir)
