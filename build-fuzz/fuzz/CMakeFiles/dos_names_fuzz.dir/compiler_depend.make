# Empty compiler generated dependencies file for dos_names_fuzz.
# This may be replaced when dependencies are built.
