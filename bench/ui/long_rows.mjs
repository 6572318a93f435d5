// Rows of a long synced history for the UI benches and screenshots: slow seasonal drifts with
// day-to-day noise (a fixed seed, so every run draws the same), and a null now and then in
// every key.
import { dayBefore } from '../../tests/ui/browser/harness.mjs';

/** `n` days of rows ending at `end`, newest first, and the 20 newest activities. */
export function longRows(n, end = '2026-03-09') {
  let seed = 12345;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648 - 0.5;
  };
  const season = (i, period, phase = 0) => Math.sin((2 * Math.PI * (i + phase)) / period);
  const daily = [];
  const sleep = [];
  const heart = [];
  for (let i = 0; i < n; i += 1) {
    const day = dayBefore(end, i);
    const gap = (k) => (i + k) % 29 === 0;
    daily.push({
      day,
      steps: gap(0) ? null : Math.round(8500 + 2500 * season(i, 365) + 7000 * noise()),
      calories_total: gap(1) ? null : Math.round(2300 + 200 * season(i, 365) + 500 * noise()),
      bb_max: Math.round(80 + 30 * noise()),
      bb_min: Math.round(20 + 20 * noise()),
      stress_avg: gap(2) ? null : Math.round(32 + 20 * noise()),
    });
    sleep.push({
      day,
      score: gap(3) ? null : Math.round(74 + 30 * noise()),
      deep_sleep_seconds: Math.round(4200 + 2400 * noise()),
      light_sleep_seconds: Math.round(14000 + 6000 * noise()),
      rem_sleep_seconds: gap(4) ? null : Math.round(5400 + 3000 * noise()),
      awake_seconds: Math.round(1200 + 1600 * noise()),
    });
    heart.push({
      day,
      resting_heart_rate: gap(5) ? null : Math.round(52 + 3 * season(i, 730, 100) + 4 * noise()),
      hrv_last_night_avg: gap(6) ? null : Math.round(48 + 6 * season(i, 365, 40) + 14 * noise()),
    });
  }
  const activities = Array.from({ length: 20 }, (_, i) => ({
    activity_id: 5000 - i,
    start_time: `${dayBefore(end, i * 3)} 07:10:00`,
    sport: i % 3 ? 'running' : 'cycling',
    type: 'running',
    distance: 5 + i * 0.7,
    elapsed_seconds: 1800 + i * 60,
    avg_hr: 130 + i,
  }));
  return { daily, sleep, heart, activities };
}
