"""Which program tests apply to the Windows program under Wine, and for each
case that does not, why. A key names a test module, a class in it or one
case, as unittest's ids do ("test_files.FileTest.test_binary_round_trip");
the longest key that leads an id decides. Every case not named here runs
on Windows as on Linux."""

# Reasons that several cases share.
MODES = "POSIX permission bits and the umask; Windows keeps access control lists"
PTY = ("a pseudo-terminal is no console to a Windows program: Wine puts a console of its "
       "own between them, with its own echo and escape sequences")
SIGNALS = ("POSIX signals; Wine turns none of them into a console event for the program "
           "(test_windows interrupts it with Ctrl-C on its console)")
FIFOS = "FIFOs, which Windows has not"
USERS = "other local users, owners and sticky shared folders of POSIX"

NOT_ON_WINDOWS = {
    "test_keys.KeySourceTest.test_a_key_file_others_can_read_is_used_with_a_warning": MODES,
    "test_files.FileTest.test_modes_of_new_and_replaced_outputs": MODES,
    "test_files.FileTest.test_a_symbolic_link_as_output_stays_and_its_target_is_replaced":
        "a POSIX symbolic link is a plain file to the Windows program under Wine",
    "test_files.FileTest.test_a_fifo_as_output_is_written_directly": FIFOS,
    "test_conventions.ConventionsTest.test_binary_never_goes_to_a_terminal": PTY,
    "test_conventions.ConventionsTest.test_a_batch_on_a_terminal_ends_with_a_summary_line": PTY,
    "test_terminal": PTY,
    "test_signals": SIGNALS,
    "test_rekey.RekeyFileTest.test_a_damaged_file_in_a_batch_of_20_is_left_alone_and_the_rest_rekeyed":
        MODES,
    "test_rekey.RekeyFileTest.test_no_named_file_and_nothing_in_tmpdir_holds_the_plain_text":
        "it reads the program's open files in /proc, which Wine's process does not show as "
        "the program's",
    "test_rekey.RekeyFileTest.test_files_that_cannot_be_rekeyed": FIFOS + ", and hard links",
    "test_rekey.RekeyTextTest.test_the_new_key_at_the_prompt": PTY,
    "test_output_safety.ModeTest": MODES,
    "test_output_safety.OwnerTest": USERS,
    "test_output_safety.PlantedOutputTest": USERS,
    "test_output_safety.HardLinkTest": "POSIX hard links, which Wine does not count for the program",
    "test_output_safety.VisibleNameTest":
        "outputs without a name (O_TMPFILE); on Windows an output is a hidden file of a fresh "
        "name until it is complete",
    "test_output_safety.BatchSignalTest": SIGNALS,
    "test_output_safety.KillTest":
        "an output of a killed Windows program keeps its hidden name: TerminateProcess runs "
        "nothing that could remove it",
    "test_output_safety.FileSizeLimitTest": "the POSIX file-size limit (RLIMIT_FSIZE)",
    "test_output_safety.ThreadLimitTest": "the POSIX process limit (RLIMIT_NPROC)",
    "test_output_safety.SocketTest": "Unix sockets as standard streams",
    "test_output_safety.MessageTest": "SIGPIPE and a folder's POSIX permission bits",
}


def reason_not_applicable(test_id):
    """Why the test `test_id` does not apply on Windows, or None."""
    found = None
    for key, reason in NOT_ON_WINDOWS.items():
        if (test_id == key or test_id.startswith(key + ".")) and (
                found is None or len(key) > len(found[0])):
            found = (key, reason)
    return found[1] if found else None
