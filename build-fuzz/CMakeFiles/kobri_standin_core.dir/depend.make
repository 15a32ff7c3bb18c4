# Empty dependencies file for kobri_standin_core.
# This may be replaced when dependencies are built.
