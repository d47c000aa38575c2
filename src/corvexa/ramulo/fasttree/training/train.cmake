# SPDX-License-Identifier: GPL-3.0-or-later
#
# cmake -DTRAINER=... -DGENERATOR=... -DDATA=... -DWORK=... -DPROFILE=... -P train.cmake
#
# Runs the instrumented engine over the training set, each case in a fresh
# process (the engine runs once per process), and leaves the profile in
# PROFILE. The mix decides what GCC optimises for speed and what it calls cold
# and optimises for size, so it covers what users run, with protein given about
# as much time as nucleotides: protein runs trained only briefly come out
# slower than without a profile. On the development machine the runs take
# about a minute of CPU, half of it protein; the x86-64-v3 build trains again.

# Two threads whatever the build machine has: code that only a multi-threaded
# run reaches would otherwise be called cold and optimised for size. Some
# protein runs take one thread, for the same reason the other way round:
# protein profiles are averaged in blocks on the threads, and trained only
# so, the one-thread loop came out 8 % slower than without a profile.
set(THREADS 2)

# Counts from an earlier training would add to this one's.
file(REMOVE ${PROFILE})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(fail text)
    file(REMOVE ${PROFILE})
    message(FATAL_ERROR "Engine training: ${text}")
endfunction()

# generate(NAME nt|aa COUNT LENGTH SEED [RATE])
function(generate name)
    execute_process(COMMAND ${GENERATOR} ${ARGN} OUTPUT_FILE ${WORK}/${name}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        fail("could not write ${name}")
    endif()
endfunction()

# train(INPUT ENGINE ARGS...), at the THREADS variable's thread count
function(train input)
    string(TIMESTAMP start "%s")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env RAMULO_ENGINE_THREADS=${THREADS}
                            ${TRAINER} ${ARGN} ${input}
                    OUTPUT_FILE ${WORK}/tree ERROR_FILE ${WORK}/log RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        fail("${ARGN} ${input} failed (${result}); see ${WORK}/log")
    endif()
    string(TIMESTAMP end "%s")
    math(EXPR seconds "${end} - ${start}")
    get_filename_component(name ${input} NAME)
    message(STATUS "${seconds} s: ${name} ${ARGN}")
endfunction()

generate(nt-1000x500.fasta nt 1000 500 1)
generate(nt-300x1500.fasta nt 300 1500 2)
generate(nt-lowsignal-1000x200.fasta nt 1000 200 3 0.01)
generate(nt-divergent-2000x300.fasta nt 2000 300 7 0.15)
generate(nt-divergent-3000x300.fasta nt 3000 300 8 0.1)
generate(aa-500x300.fasta aa 500 300 4)
generate(aa-800x150.fasta aa 800 150 5)
generate(aa-lowsignal-300x200.fasta aa 300 200 6 0.02)

# Nucleotides: ramulo-quick's defaults (JC, CAT, -fastest), GTR, gamma,
# without CAT, more SPR rounds, near-duplicates.
train(${WORK}/nt-1000x500.fasta -nt -cat 20 -fastest -2nd -spr 2 -mlnni -1)
train(${WORK}/nt-300x1500.fasta -nt -gtr)
train(${WORK}/nt-lowsignal-1000x200.fasta -nt -gtr -fastest)
train(${WORK}/nt-lowsignal-1000x200.fasta -nt -nocat -spr 4)
train(${DATA}/phyml-nucleic.phy -nt -gamma)
# Divergent sequences, where the distance loop's mismatch test goes either way.
# Trained only on close sequences, GCC lays it out as a branch that is almost
# never taken; on a set where it is taken half the time (the start of a run of
# 10,000 divergent sequences) that branch made the top-hits phase 2.7 times
# slower than without a profile.
train(${WORK}/nt-divergent-2000x300.fasta -nt -fastest -noml -nosupport)
train(${WORK}/nt-divergent-3000x300.fasta -nt -fastest -noml -nome -nosupport)
train(${DATA}/iqtree-example.phy -nt -gtr -nocat -slownni -mlacc 2)

# Protein: JTT, WAG and LG, with and without CAT and -fastest, gamma.
train(${DATA}/fasttree-test.fasta)
train(${DATA}/fasttree-test.fasta -wag -gamma)
set(THREADS 1)
train(${WORK}/aa-500x300.fasta -wag)
set(THREADS 2)
train(${WORK}/aa-800x150.fasta -lg -fastest)
train(${WORK}/aa-lowsignal-300x200.fasta -wag -pseudo 1.0 -spr 4)
train(${DATA}/phyml-proteic.phy -lg -gamma)

if(NOT EXISTS ${PROFILE})
    fail("the engine wrote no profile to ${PROFILE}")
endif()
