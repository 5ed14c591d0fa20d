// The file GoogleTest's header is compiled beside, once for every suite.
