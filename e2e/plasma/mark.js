// A line in KWin's log, for the harness to know that what KWin wrote before has been read.
console.info('trevasso-mark');
