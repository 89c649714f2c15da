%TRIPLETMEX  Threads and loops of the plug-ins, and how to set them.
%
%   HELP TRIPLETMEX describes what the nine plug-ins (TRIPLETLOSS,
%   TRIPLETDERIV, TRIPLETDERIVLOSS, BLOCKLOSS, BLOCKDERIVLOSS, EUCLIDLOSS,
%   EUCLIDWEIGHTSLOSS, EUCLIDLOSSSLOPES, COLSMALLEST) share: their threads and
%   their loops, each set by an environment variable. HELP CONTENTS lists every
%   function of the toolbox.
%
%   Threads
%     A large call runs on several threads, and returns the same bits on any
%     number of them: no sum is split between threads.
%     setenv('TRIPLETMEX_NUM_THREADS', '1') keeps every call on one thread, for
%     instance inside parallel workers that already fill the cores; 'N'
%     (1 to 1024) asks for N threads; unset, '' or '0' means the CPUs this
%     process may run on, fewer for a small call. It is read at every call.
%     The search and the fit of LEARNMETRIC, BLOCKTABLE, KNNERROR, KNNCLASSIFY
%     and NEARESTCOLUMNS run on the threads it sets too.
%
%   Loops
%     setenv('TRIPLETMEX_TARGET', 'reference') runs the plain loops, and the
%     name of an instruction set runs its loops ('portable', 'portable8'
%     everywhere; 'sse2', 'avx2' on x86), for tests and fault hunting. It is
%     read by the first call after the plug-in is loaded (clear NAME to read it
%     again); a set this CPU lacks, or an unknown word, means the fastest one.
%     Every choice returns the same bits.
%
%   Example (every call on one thread, then back to the default)
%     setenv('TRIPLETMEX_NUM_THREADS', '1');
%     L = tripletloss(randn(4, 10), [1 2 3; 4 5 6; 7 8 9]', eye(4));
%     setenv('TRIPLETMEX_NUM_THREADS', '');
%
%   See also CONTENTS, TRIPLETLOSS, BLOCKDERIVLOSS, COLSMALLEST, LEARNMETRIC.
