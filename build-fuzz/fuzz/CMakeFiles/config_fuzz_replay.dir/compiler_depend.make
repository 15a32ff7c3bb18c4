# Empty compiler generated dependencies file for config_fuzz_replay.
# This may be replaced when dependencies are built.
