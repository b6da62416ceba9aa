"""The demo's scene as a test: a producer keeps readings fresh in a
channel, a consumer in another process reads them as doubles with their
ages, and `zelvik dump` shows the channel as a table.

    producer_consumer_test.py --build DIR [--wine PATH]"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from programs import from_command_line, interrupt, unique_name  # noqa: E402

programs = None  # set from the command line


class ProducerAndConsumer(unittest.TestCase):
    def test_the_consumer_reads_the_producers_readings_as_doubles_with_their_ages(self):
        name = unique_name("weather")
        producer = programs.start(programs.program("producer"), name, "20")
        try:
            first = producer.stdout.readline().decode()
            self.assertRegex(first, r"^\[producer\] temperature=21,5 pressure=1013,20 samples=1")

            consumer = programs.run(programs.program("consumer"), name, "3")
            self.assertEqual(consumer.returncode, 0, consumer.stderr)
            readings = re.findall(r"^\[consumer\] temperature (\d+\.\d) degC, pressure (\d+\.\d\d) hPa, "
                                  r"updated (\d+) ms ago\r?$", consumer.stdout.decode(), re.M)
            self.assertEqual(len(readings), 3, consumer.stdout)
            for temperature, pressure, age in readings:
                self.assertTrue(21.5 <= float(temperature) <= 22.4, temperature)
                self.assertTrue(1012.0 <= float(pressure) <= 1013.2, pressure)
                self.assertLess(int(age), 5000, "the producer stores every 250 ms")

            dump = programs.run(programs.program("zelvik"), "dump", name)
            self.assertEqual(dump.returncode, 0, dump.stderr)
            keys = [line.split()[1] for line in dump.stdout.decode().splitlines()[1:]]
            self.assertEqual(keys, ["unit", "station", "temperature", "pressure", "samples"])
            self.assertRegex(dump.stdout.decode(), r"temperature\s+2\d,\d\s")
        finally:
            status = interrupt(producer)
            rest = producer.stdout.read().decode()
            producer.stdout.close()
            producer.stderr.close()
        self.assertEqual(status, 0)
        self.assertRegex(rest, r"\[producer\] stopped after \d+ updates")
        # It closed its channel on the way out: the registry has no trace of it.
        channels = programs.run(programs.program("zelvik"), "channels").stdout.decode()
        self.assertNotIn(name, channels)


if __name__ == "__main__":
    programs = from_command_line()
    unittest.main(verbosity=2)
