# Empty dependencies file for kobri_program.
# This may be replaced when dependencies are built.
