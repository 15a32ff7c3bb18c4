# Empty dependencies file for dos_names_fuzz_replay.
# This may be replaced when dependencies are built.
