# Empty compiler generated dependencies file for config_fuzz.
# This may be replaced when dependencies are built.
