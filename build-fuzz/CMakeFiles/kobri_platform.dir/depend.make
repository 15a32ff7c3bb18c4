# Empty dependencies file for kobri_platform.
# This may be replaced when dependencies are built.
