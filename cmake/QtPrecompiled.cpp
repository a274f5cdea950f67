// The source the precompiled Qt headers are built beside.
