# Warnings for every host, test, virtual-probe and fuzz target (the loader images are built by
# the cross compiler with their own flags). VEXLO_WERROR turns them into errors; the scripts set
# it when CI is set in the environment, so a developer's build never stops for a new compiler's
# new warning while CI keeps the tree clean.
option(VEXLO_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wshadow)
if(VEXLO_WERROR)
  add_compile_options(-Werror)
endif()
